// Test effect: stereo gain with a polarity switch, state as parameter values, 64 samples of reported latency.

#include "tests/plugins/kit.h"

namespace kelvane::test_plugins {
namespace {

constexpr int kParams = 2;  // gain (value · 2), polarity (inverted at 0.5 and above)

// The effect record lives inside its owner and its object field points back here, so one new and
// one delete cover both.
struct Gain {
  abi::AEffect effect{};
  float params[kParams] = {0.5f, 0.0f};
  int program = 0;
};

Gain* gain_of(abi::AEffect* e) { return static_cast<Gain*>(e->object); }

void render(abi::AEffect* e, float** inputs, float** outputs, std::int32_t frames) {
  const Gain& g = *gain_of(e);
  note_process(e, frames);
  // A stored gain of 0.5 gives a factor of 1, so the defaults pass audio through unchanged; 0.25
  // with polarity at 0.5 gives -0.5. The factor is worked out once and holds for the whole block.
  const float factor = g.params[0] * 2.0f * (g.params[1] >= 0.5f ? -1.0f : 1.0f);
  for (int c = 0; c < 2; ++c)
    for (std::int32_t i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * factor;
}

void set_parameter(abi::AEffect* e, std::int32_t index, float value) {
  // An index outside 0 to 1 is ignored here and reads back as 0 in get_parameter.
  if (index >= 0 && index < kParams) gain_of(e)->params[index] = value;
}

float get_parameter(abi::AEffect* e, std::int32_t index) {
  return index >= 0 && index < kParams ? gain_of(e)->params[index] : 0.0f;
}

std::intptr_t dispatch(abi::AEffect* e, std::int32_t opcode, std::int32_t /*index*/, std::intptr_t value, void* ptr,
                       float /*opt*/) {
  record(opcode);
  Gain& g = *gain_of(e);
  switch (opcode) {
    case abi::effOpen: note_open(e); return 0;
    // Frees the effect record along with the Gain that holds it, so neither e nor g may be used
    // afterwards.
    case abi::effClose: delete &g; return 0;
    // The number is only remembered and journaled; the parameters stay as they are.
    case abi::effSetProgram: g.program = static_cast<int>(value); journal().program = g.program; return 0;
    case abi::effGetProgram: return g.program;
    case abi::effGetEffectName: put_text(ptr, "Test Gain"); return 1;
    case abi::effGetVendorString: put_text(ptr, "Kelvane Tests"); return 1;
    case abi::effGetProductString: put_text(ptr, "Gain Stage"); return 1;
    case abi::effGetPlugCategory: return abi::kPlugCategEffect;
    case abi::effGetVstVersion: return 2400;
    case abi::effGetTailSize: return 4096;
    default: return 0;
  }
}

}  // namespace
}  // namespace kelvane::test_plugins

KELVANE_EXPORT vst2host::abi::AEffect* VSTPluginMain(vst2host::abi::HostCallback host) {
  using namespace kelvane::test_plugins;
  set_host(host);
  auto* g = new Gain;
  abi::AEffect& e = g->effect;
  e.magic = abi::kEffectMagic;
  e.dispatcher = dispatch;
  e.setParameter = set_parameter;
  e.getParameter = get_parameter;
  e.numPrograms = 2;
  e.numParams = kParams;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = abi::effFlagsCanReplacing;
  e.initialDelay = 64;
  e.ioRatio = 1.0f;
  // Has to be set before the host uses the effect, because gain_of casts this pointer back without
  // a check.
  e.object = g;
  e.uniqueID = 0x4B546761;  // "KTga"
  e.version = 7;
  e.processReplacing = render;
  return &e;
}
