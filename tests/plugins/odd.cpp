// Misbehaving test plug-ins, one per ODD_* definition. Each is a small instrument with a constant output, no
// parameters and no parameter functions, that breaks exactly one rule of the interface (or bends one: mono and
// three outputs, a chunk plug-in that hands out no chunk, parameter functions for no parameters). The crash and
// hang plug-ins die or stop in their entry function: only child processes may load them. The huge-io one claims
// more output channels than memory could hold.

#include <chrono>
#include <csignal>
#include <limits>
#include <thread>

#include "tests/plugins/kit.h"

namespace kelvane::test_plugins {
namespace {

#if defined(ODD_THREE_OUTPUTS)
constexpr int kOutputs = 3;
#elif defined(ODD_MONO)
constexpr int kOutputs = 1;
#elif defined(ODD_HUGE_IO)
constexpr int kOutputs = 0x7FFFFFFF;
#else
constexpr int kOutputs = 2;
#endif

abi::AEffect the_effect{};

#if defined(ODD_NO_PARAMS)
void set_parameter(abi::AEffect*, std::int32_t, float) {}
float get_parameter(abi::AEffect*, std::int32_t) { return 0.0f; }
#endif

void render(abi::AEffect* e, float** /*inputs*/, float** outputs, std::int32_t frames) {
  note_process(e, frames);
  for (int c = 0; c < kOutputs; ++c)
    for (std::int32_t i = 0; i < frames; ++i) {
#if defined(ODD_NONFINITE)
      outputs[c][i] = i % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
#else
      outputs[c][i] = 0.25f * static_cast<float>(c + 1);
#endif
    }
}

std::intptr_t dispatch(abi::AEffect* e, std::int32_t opcode, std::int32_t index, std::intptr_t /*value*/, void* ptr,
                       float /*opt*/) {
  record(opcode);
  switch (opcode) {
    case abi::effOpen: note_open(e); return 0;
    case abi::effGetEffectName:
#if defined(ODD_BLANK_NAME)
      put_text(ptr, "  \t ");
#elif defined(ODD_QUOTED_NAME)
      put_text(ptr, "Say \"hi\" \\ there");
#else
      put_text(ptr, "Odd");
#endif
      return 1;
    case abi::effGetVendorString: put_text(ptr, "Kelvane Tests"); return 1;
    case abi::effGetPlugCategory: return abi::kPlugCategSynth;
    case abi::effGetTailSize: return -1;
    case abi::effGetOutputProperties:
      // Pin 0 names itself with blanks around; every other pin gives no name.
      if (index != 0) return 0;
      put_text(static_cast<abi::VstPinProperties*>(ptr)->label, " Front ");
      return 1;
    default: return 0;
  }
}

abi::AEffect* create(abi::HostCallback host) {
  set_host(host);
#if defined(ODD_CRASH)
  std::raise(SIGSEGV);
#elif defined(ODD_HANG)
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
  abi::AEffect& e = the_effect;
  e.magic = abi::kEffectMagic;
  e.dispatcher = dispatch;
  e.numOutputs = kOutputs;
  e.flags = abi::effFlagsCanReplacing | abi::effFlagsIsSynth;
  e.processReplacing = render;
#if defined(ODD_NO_REPLACING_FLAG)
  e.flags = abi::effFlagsIsSynth;
#elif defined(ODD_NULL_REPLACING)
  e.processReplacing = nullptr;
#elif defined(ODD_BAD_MAGIC)
  e.magic = 0x12345678;
#elif defined(ODD_NULL_DISPATCHER)
  e.dispatcher = nullptr;
#elif defined(ODD_EMPTY_CHUNK)
  e.flags |= abi::effFlagsProgramChunks;
#elif defined(ODD_NO_PARAMS)
  e.setParameter = set_parameter;
  e.getParameter = get_parameter;
#elif defined(ODD_NULL_ENTRY)
  return nullptr;
#endif
  return &e;
}

}  // namespace
}  // namespace kelvane::test_plugins

#if defined(ODD_NO_ENTRY)
KELVANE_EXPORT vst2host::abi::AEffect* SomethingElse(vst2host::abi::HostCallback host) {
  return kelvane::test_plugins::create(host);
}
#elif defined(ODD_MAIN_ENTRY)
// Older plug-ins export their entry as "main" (on Windows by the module definition file main-entry.def).
#if defined(_WIN32)
extern "C" vst2host::abi::AEffect* legacy_entry(vst2host::abi::HostCallback host);
extern "C" vst2host::abi::AEffect* legacy_entry(vst2host::abi::HostCallback host) {
#else
KELVANE_EXPORT vst2host::abi::AEffect* legacy_entry(vst2host::abi::HostCallback host) __asm__("main");
KELVANE_EXPORT vst2host::abi::AEffect* legacy_entry(vst2host::abi::HostCallback host) {
#endif
  return kelvane::test_plugins::create(host);
}
#else
KELVANE_EXPORT vst2host::abi::AEffect* VSTPluginMain(vst2host::abi::HostCallback host) {
  return kelvane::test_plugins::create(host);
}
#endif
