/*
 * Answers the calls that plug-ins make to their host. host_callback turns away opcodes outside the
 * known range, finds the HostState through the effect or the thread's LOADING, and answers from
 * constants, the state or the transport. Resize and I/O changes are not acted on here: they are
 * left in atomics of the state, which the instance later takes and clears. The time record and the
 * audio flag are per thread, so calls from different threads do not disturb each other.
 */
#include "vst2host/host.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/clock.h"
#include "engine/plugin.h"

namespace vst2host::host {

thread_local bool IN_AUDIO = false;
thread_local abi::VstTimeInfo TIME_INFO = {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0};
thread_local HostState* LOADING = nullptr;

namespace {

constexpr char kHostName[] = "Kelvane";
constexpr std::int32_t kLastKnownOpcode = abi::audioMasterEndEdit;

// Null when the effect carries no state and this thread is not creating a plug-in; host_callback
// checks for that wherever it uses the state.
HostState* state_of(abi::AEffect* effect) {
  if (effect && effect->resvd2) return reinterpret_cast<HostState*>(effect->resvd2);
  return LOADING;
}

std::intptr_t address(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

}  // namespace

bool can_do(const char* capability) {
  if (!capability) return false;
  static constexpr std::string_view kYes[] = {"sizeWindow",      "supplyIdle",       "sendVstEvents",
                                               "sendVstTimeInfo", "sendVstMidiEvent", "startStopProcess"};
  const std::string_view text(capability);
  for (auto yes : kYes)
    if (text == yes) return true;
  return false;
}

// The fraction is dropped, so 44100.9 gives 44100. NaN has to go first, since it passes both range
// tests and its cast is undefined.
std::intptr_t rate_as_integer(double rate) {
  if (std::isnan(rate)) return 0;
  constexpr auto kMax = std::numeric_limits<std::intptr_t>::max();
  constexpr auto kMin = std::numeric_limits<std::intptr_t>::min();
  // With a 64-bit intptr_t, kMax as a double rounds up to 2^63, which no longer fits; hence >= and
  // not >.
  if (rate >= static_cast<double>(kMax)) return kMax;
  if (rate <= static_cast<double>(kMin)) return kMin;
  return static_cast<std::intptr_t>(rate);
}

// Sizes below 2 become 1, so a packed request is never 0, the value that means no request. 640 by
// 480 packs as 640 << 32 | 480. Only the low 32 bits of the height count, read as signed.
std::uint64_t size_request(std::int32_t width, std::intptr_t height) {
  const auto h = static_cast<std::int32_t>(static_cast<std::uint32_t>(height));
  const std::uint64_t w64 = width < 2 ? 1 : static_cast<std::uint32_t>(width);
  const std::uint64_t h64 = h < 2 ? 1 : static_cast<std::uint32_t>(h);
  return w64 << 32 | h64;
}

// The pointer is to this thread's record, which the next call on the same thread overwrites.
abi::VstTimeInfo* fill_time_info(const HostState& state, std::uint64_t now_us) {
  const auto& transport = *state.transport;
  const double tempo = transport.effective_tempo(now_us);
  const double pos = static_cast<double>(state.sample_pos.load(std::memory_order_relaxed));
  // Quarter notes since position 0: 144000 frames at 48000 Hz and 120 BPM are 3 s, or 6 quarters.
  // The bar start below is then floor(1.5) * 4 = 4. A rate of zero or less gives 0 instead of a
  // division by it.
  const double ppq = state.sample_rate > 0.0 ? pos / state.sample_rate * tempo / 60.0 : 0.0;
  abi::VstTimeInfo& t = TIME_INFO;
  t = abi::VstTimeInfo{};
  t.samplePos = pos;
  t.sampleRate = state.sample_rate;
  t.nanoSeconds = static_cast<double>(now_us) * 1000.0;
  t.ppqPos = ppq;
  t.tempo = tempo;
  t.barStartPos = std::floor(ppq * 0.25) * 4.0;
  t.timeSigNumerator = 4;
  t.timeSigDenominator = 4;
  t.flags = abi::kVstNanosValid | abi::kVstPpqPosValid | abi::kVstTempoValid | abi::kVstBarsValid |
            abi::kVstTimeSigValid;
  if (transport.running.load(std::memory_order_relaxed)) t.flags |= abi::kVstTransportPlaying;
  return &t;
}

std::intptr_t host_callback(abi::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                            void* ptr, float /*opt*/) {
  if (opcode < 0 || opcode > kLastKnownOpcode) return 0;
  HostState* state = state_of(effect);
  switch (opcode) {
    case abi::audioMasterAutomate: return 1;
    case abi::audioMasterVersion: return 2400;
    case abi::audioMasterIdle: return 1;
    case abi::audioMasterWantMidi: return 1;
    case abi::audioMasterGetTime: return state ? address(fill_time_info(*state, engine::clock::now_us())) : 0;
    case abi::audioMasterIOChanged:
      if (state) state->io_changed.store(true);
      return 1;
    case abi::audioMasterSizeWindow:
      // The width comes in index and the height in value. A newer request replaces one not yet
      // taken.
      if (state) state->pending_size.store(size_request(index, value));
      return 1;
    case abi::audioMasterGetSampleRate: return state ? rate_as_integer(state->sample_rate) : 44100;
    case abi::audioMasterGetBlockSize: return engine::plugin::BLOCK_SIZE.load(std::memory_order_relaxed);
    case abi::audioMasterGetCurrentProcessLevel:
      return IN_AUDIO ? abi::kVstProcessLevelRealtime : abi::kVstProcessLevelUser;
    case abi::audioMasterGetAutomationState: return 1;
    case abi::audioMasterGetVendorString:
    case abi::audioMasterGetProductString:
      // The interface promises buffers of at least 64 bytes; the name is far shorter.
      if (ptr) std::memcpy(ptr, kHostName, sizeof kHostName);
      return 1;
    case abi::audioMasterGetVendorVersion: return 1;
    case abi::audioMasterCanDo: return can_do(static_cast<const char*>(ptr)) ? 1 : 0;
    case abi::audioMasterGetLanguage: return abi::kVstLangEnglish;
    // The folder is const in the state, so this pointer holds as long as the state does.
    case abi::audioMasterGetDirectory: return state ? address(state->folder.c_str()) : 0;
    case abi::audioMasterUpdateDisplay:
    case abi::audioMasterBeginEdit:
    case abi::audioMasterEndEdit: return 1;
    default: return 0;
  }
}

}  // namespace vst2host::host
