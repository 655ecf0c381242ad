// Test instrument: one sine per held note, a sustain pedal (controller 64), three parameters, state as a chunk, a
// pretend editor.
// Variants for the bridge: SYNTH_TROUBLE crashes on note 1 and stalls for velocity × 100 ms on note 2;
// SYNTH_STUCK_CHUNK never returns from effGetChunk; SYNTH_CHATTY writes to standard output when it is created
// and on every dispatcher call, lines and a piece of one without its end; SYNTH_FLOOD also writes 1 MiB of
// lines to standard output when it is created, the last one without its end.

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/plugins/kit.h"

namespace kelvane::test_plugins {
namespace {

constexpr int kVoices = 16;
constexpr int kParams = 3;  // level, tune, color
constexpr int kPending = 512;
constexpr char kChunkMagic[4] = {'T', 'S', 'Y', 'N'};

struct Voice {
  bool active = false;
  bool sustained = false;  // released while the pedal is down: sounds until the pedal comes up
  int note = 0;
  float amplitude = 0.0f;
  double phase = 0.0;
};

struct Synth {
  abi::AEffect effect{};
  float params[kParams] = {0.5f, 0.5f, 0.25f};
  int program = 0;
  bool sustain = false;
  double rate = 44100.0;
  Voice voices[kVoices];
  abi::VstMidiEvent pending[kPending];
  int pending_count = 0;
  unsigned char chunk[4 + 4 * kParams];
  abi::ERect rect{0, 0, 120, 200};
};

Synth* synth_of(abi::AEffect* e) { return static_cast<Synth*>(e->object); }

[[maybe_unused]] constexpr int kCrashNote = 1;
[[maybe_unused]] constexpr int kStallNote = 2;

void apply(Synth& s, const abi::VstMidiEvent& ev) {
  const int status = static_cast<unsigned char>(ev.midiData[0]) & 0xF0;
  const int note = ev.midiData[1] & 0x7F;
  const int velocity = ev.midiData[2] & 0x7F;
#if defined(SYNTH_TROUBLE)
  if (status == 0x90 && velocity > 0 && note == kCrashNote) std::raise(SIGSEGV);
  if (status == 0x90 && velocity > 0 && note == kStallNote) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * velocity));
    return;
  }
#endif
  if (status == 0x90 && velocity > 0) {
    for (auto& v : s.voices) {
      if (v.active) continue;
      v = Voice{true, false, note, velocity / 127.0f, 0.0};
      return;
    }
  } else if (status == 0x80 || status == 0x90) {
    for (auto& v : s.voices) {
      if (!v.active || v.note != note) continue;
      if (s.sustain)
        v.sustained = true;
      else
        v.active = false;
    }
  } else if (status == 0xB0 && note == 64) {
    s.sustain = velocity >= 64;
    if (!s.sustain) {
      for (auto& v : s.voices)
        if (v.sustained) v.active = v.sustained = false;
    }
  } else if (status == 0xB0 && (note == 120 || note == 123)) {
    for (auto& v : s.voices) v.active = false;
  }
}

void render(abi::AEffect* e, float** /*inputs*/, float** outputs, std::int32_t frames) {
  Synth& s = *synth_of(e);
  note_process(e, frames);
  const double tune = (s.params[1] - 0.5) * 24.0;
  int next = 0;
  for (std::int32_t i = 0; i < frames; ++i) {
    while (next < s.pending_count && s.pending[next].deltaFrames <= i) apply(s, s.pending[next++]);
    float sample = 0.0f;
    for (auto& v : s.voices) {
      if (!v.active) continue;
      const double hz = 440.0 * std::pow(2.0, (v.note - 69 + tune) / 12.0);
      sample += v.amplitude * s.params[0] * static_cast<float>(std::sin(v.phase));
      v.phase = std::fmod(v.phase + 2.0 * M_PI * hz / s.rate, 2.0 * M_PI);
    }
    outputs[0][i] = sample;
    outputs[1][i] = sample;
  }
  while (next < s.pending_count) apply(s, s.pending[next++]);
  s.pending_count = 0;
}

void set_parameter(abi::AEffect* e, std::int32_t index, float value) {
  if (index >= 0 && index < kParams) synth_of(e)->params[index] = value;
}

float get_parameter(abi::AEffect* e, std::int32_t index) {
  return index >= 0 && index < kParams ? synth_of(e)->params[index] : 0.0f;
}

// Output of the plug-in's own on the bridge's reply stream: a whole line, one that looks like a reply without the
// marker, and a piece without its end, through the C library's buffer and straight to the descriptor.
[[maybe_unused]] void chatter(const char* when) {
  std::printf("chatty: %s\n", when);
  std::printf("KLB:{\"ok\":true}\n");
  std::printf("chatty: unfinished %s", when);
  const char direct[] = "chatty: direct\nchatty: direct unfinished";
  (void)!::write(STDOUT_FILENO, direct, sizeof direct - 1);
}

[[maybe_unused]] void flood() {
  const std::string line(1023, 'x');
  for (int i = 0; i < 1024; ++i) std::printf("%s\n", line.c_str());
  std::printf("flood: unfinished");
}

std::intptr_t dispatch(abi::AEffect* e, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                       float opt) {
  record(opcode);
#if defined(SYNTH_CHATTY)
  chatter("dispatch");
#endif
  Synth& s = *synth_of(e);
  switch (opcode) {
    case abi::effOpen: note_open(e); return 0;
    case abi::effClose: delete &s; return 0;
    case abi::effSetProgram: s.program = static_cast<int>(value); journal().program = s.program; return 0;
    case abi::effGetProgram: return s.program;
    case abi::effSetSampleRate: s.rate = opt; return 0;
    case abi::effGetEffectName: put_text(ptr, "Test Synth"); return 1;
    case abi::effGetVendorString: put_text(ptr, "Kelvane Tests"); return 1;
    case abi::effGetProductString: put_text(ptr, "Test Synth"); return 1;
    case abi::effGetPlugCategory: return abi::kPlugCategSynth;
    case abi::effGetVstVersion: return 2400;
    case abi::effGetOutputProperties: {
      if (index != 0) return 0;
      auto* pin = static_cast<abi::VstPinProperties*>(ptr);
      std::strcpy(pin->label, "Main");
      pin->flags = abi::kVstPinIsActive | abi::kVstPinIsStereo;
      return 1;
    }
    case abi::effProcessEvents: {
      auto* events = static_cast<abi::VstEvents*>(ptr);
      note_events(events);
      for (std::int32_t i = 0; i < events->numEvents && s.pending_count < kPending; ++i)
        if (events->events[i]->type == abi::kVstMidiType)
          std::memcpy(&s.pending[s.pending_count++], events->events[i], sizeof(abi::VstMidiEvent));
      return 1;
    }
    case abi::effGetChunk: {
#if defined(SYNTH_STUCK_CHUNK)
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
      std::memcpy(s.chunk, kChunkMagic, 4);
      std::memcpy(s.chunk + 4, s.params, sizeof s.params);
      *static_cast<void**>(ptr) = s.chunk;
      return sizeof s.chunk;
    }
    case abi::effSetChunk: {
      journal().set_chunk_size = value;
      const auto* bytes = static_cast<const unsigned char*>(ptr);
      if (value == sizeof s.chunk && std::memcmp(bytes, kChunkMagic, 4) == 0)
        std::memcpy(s.params, bytes + 4, sizeof s.params);
      return 1;
    }
    case abi::effEditGetRect: *static_cast<abi::ERect**>(ptr) = &s.rect; return 1;
    case abi::effEditOpen: journal().editor_parent = ptr; return 1;
    case abi::effEditIdle: ++journal().editor_idles; return 0;
    case abi::effVendorSpecific:
      // Test hooks: 1 asks the host for a new editor size (value = width << 16 | height), 2 changes the latency.
      if (index == 1) return call_host(e, abi::audioMasterSizeWindow, static_cast<std::int32_t>(value >> 16),
                                       value & 0xFFFF);
      if (index == 2) {
        e->initialDelay = static_cast<std::int32_t>(value);
        return call_host(e, abi::audioMasterIOChanged);
      }
      return 0;
    default: return 0;
  }
}

}  // namespace
}  // namespace kelvane::test_plugins

KELVANE_EXPORT vst2host::abi::AEffect* VSTPluginMain(vst2host::abi::HostCallback host) {
  using namespace kelvane::test_plugins;
  set_host(host);
#if defined(SYNTH_CHATTY)
  chatter("created");
#endif
#if defined(SYNTH_FLOOD)
  flood();
#endif
  if (!call_host(nullptr, abi::audioMasterVersion)) return nullptr;
  journal().rate_at_entry = call_host(nullptr, abi::audioMasterGetSampleRate);
  auto* s = new Synth;
  abi::AEffect& e = s->effect;
  e.magic = abi::kEffectMagic;
  e.dispatcher = dispatch;
  e.setParameter = set_parameter;
  e.getParameter = get_parameter;
  e.numPrograms = 4;
  e.numParams = kParams;
  e.numInputs = 0;
  e.numOutputs = 2;
  e.flags = abi::effFlagsCanReplacing | abi::effFlagsProgramChunks | abi::effFlagsIsSynth | abi::effFlagsHasEditor;
  e.ioRatio = 1.0f;
  e.object = s;
  e.uniqueID = 0x4B547379;  // "KTsy"
  e.version = 1000;
  e.processReplacing = render;
  return &e;
}
