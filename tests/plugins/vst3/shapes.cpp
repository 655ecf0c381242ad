// Test plug-in in the shapes real ones come in: no "Instrument" in its subcategories but an event input and no
// audio input; several output buses (stereo, stereo, mono, control voltage, and one whose info cannot be read);
// an event output; a latency of one second; 64-bit processing; a separate controller listed before the component,
// without a connection point; 2048 hidden parameters, one per channel and control change, for its MIDI mapping.
// Every output bus plays a constant of its own: Main 0.1 / 0.2, Out 3/4 0.3 / 0.4, Mono 0.5, CV 0.6.

#include <cstring>

#include "tests/plugins/vst3/kit.h"

namespace kelvane::test_plugins3 {
namespace {

constexpr abi::Uid kComponentCid = abi::make_uid(0x4B454C56, 0x53484150, 0x45533300, 0x00000001);
constexpr abi::Uid kControllerCid = abi::make_uid(0x4B454C56, 0x53484150, 0x45533300, 0x00000002);
constexpr abi::ParamID kLevel = 1;
// The hidden parameters take the ids 1000 to 3047, clear of kLevel. getParameterInfo and
// getMidiControllerAssignment both count from here and must stay in step.
constexpr abi::ParamID kHiddenBase = 1000;
const std::vector<std::uint8_t> kState = {'S', 'H', 'P', '3'};

// Built on the first call and shared by getBusCount and getBusInfo. "Broken" is therefore counted
// as the fifth bus, while asking for its info fails.
const std::vector<BusDef>& outputs() {
  static const std::vector<BusDef> buses = {{"Main", 2, abi::kMain, abi::kDefaultActive},
                                            {"Out 3/4", 2, abi::kAux, 0},
                                            {"Mono", 1, abi::kAux, 0},
                                            {"CV", 1, abi::kAux, abi::kIsControlVoltage},
                                            {"Broken", 2, abi::kAux, 0, false}};
  return buses;
}

class Shapes final : public Component<abi::IConnectionPoint> {
 public:
  tresult getControllerClassId(char* class_id) override {
    std::memcpy(class_id, kControllerCid.bytes, 16);
    return abi::kResultOk;
  }
  // Events have one bus in each direction; audio has the five outputs and no input.
  std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override {
    if (type == abi::kEvent) return 1;
    return dir == abi::kOutput ? static_cast<std::int32_t>(outputs().size()) : 0;
  }
  tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, abi::BusInfo& bus) override {
    // The list has a single entry, so bus_info turns down every index but 0.
    if (type == abi::kEvent)
      return bus_info({{dir == abi::kInput ? "MIDI In" : "MIDI Out", 16, abi::kMain, abi::kDefaultActive}}, type, dir,
                      index, bus);
    if (dir == abi::kOutput) return bus_info(outputs(), type, dir, index, bus);
    return abi::kInvalidArgument;
  }
  tresult setState(abi::IBStream* state) override {
    ++journal().component_set_state;
    // The whole content must match: a missing or extra byte is refused, and so is a null stream,
    // which reads as empty.
    return read_all(state) == kState ? abi::kResultOk : abi::kResultFalse;
  }
  tresult getState(abi::IBStream* state) override {
    ++journal().component_get_state;
    return write_all(state, kState) ? abi::kResultOk : abi::kResultFalse;
  }
  // Replaces the base's method, so only the call is counted; the journal's arrangement inputs and
  // outputs are not updated.
  tresult setBusArrangements(abi::SpeakerArrangement*, std::int32_t, abi::SpeakerArrangement*, std::int32_t) override {
    ++journal().arrangement_calls;
    return abi::kResultFalse;  // keeps its own
  }
  tresult canProcessSampleSize(std::int32_t) override { return abi::kResultOk; }
  // A fixed number of samples: one second at 48 kHz, but half a second at 96 kHz.
  std::uint32_t getLatencySamples() override { return 48000; }
  std::uint32_t getTailSamples() override { return abi::kInfiniteTail; }
  tresult process(abi::ProcessData& data) override {
    note_process(data);
    float level = 0.1f;
    for (std::int32_t bus = 0; bus < data.num_outputs; ++bus) {
      // The level climbs by 0.1 per channel and is not reset between buses, which gives each
      // channel its own value. It follows the channel counts the host passes: if Main came with
      // one channel, Out 3/4 would start at 0.2 instead of 0.3. The sums are floats, so compare
      // them with a tolerance.
      for (std::int32_t c = 0; c < data.outputs[bus].num_channels; ++c, level += 0.1f) {
        float* out = data.outputs[bus].channel_buffers32[c];
        for (std::int32_t i = 0; i < data.num_samples; ++i) out[i] = level;
      }
    }
    return abi::kResultOk;
  }
  tresult connect(abi::IConnectionPoint*) override { return abi::kResultOk; }
  tresult disconnect(abi::IConnectionPoint*) override { return abi::kResultOk; }
  tresult notify(abi::IMessage*) override { return abi::kResultOk; }
};

class Controller final : public EditController<abi::IMidiMapping> {
 public:
  // 16 channels times 128 control changes, 2048 in all.
  static constexpr std::int32_t kHidden = 16 * 128;

  tresult setComponentState(abi::IBStream* state) override {
    // Only the size is kept, and any content is accepted; the component's own state gives 4.
    ++journal().controller_component_state;
    journal().last_component_state_size = static_cast<std::int32_t>(read_all(state).size());
    return abi::kResultOk;
  }
  tresult setState(abi::IBStream*) override { return abi::kResultFalse; }
  tresult getState(abi::IBStream*) override { return abi::kResultFalse; }
  std::int32_t getParameterCount() override { return 1 + kHidden; }
  tresult getParameterInfo(std::int32_t index, abi::ParameterInfo& info) override {
    // Index kHidden itself is valid, because Level takes index 0 and the hidden ones run from 1 to
    // 2048.
    if (index < 0 || index > kHidden) return abi::kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    if (index == 0) {
      info.id = kLevel;
      put16(info.title, "Level");
      info.flags = abi::kCanAutomate;
      return abi::kResultOk;
    }
    // Index 1 becomes id 1000 and index 2048 becomes id 3047.
    info.id = kHiddenBase + static_cast<abi::ParamID>(index - 1);
    put16(info.title, "MIDI CC");
    // A step count of 127 stands for 128 discrete values, as many as a control change can have.
    info.step_count = 127;
    info.flags = abi::kIsHidden | abi::kIsReadOnly;
    return abi::kResultOk;
  }
  abi::ParamValue getParamNormalized(abi::ParamID) override { return 0.0; }
  tresult setParamNormalized(abi::ParamID id, abi::ParamValue value) override {
    // The value goes only to the journal; getParamNormalized goes on answering 0.
    note_set_param(id, value);
    return abi::kResultOk;
  }
  tresult getMidiControllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t cc,
                                      abi::ParamID& id) override {
    if (bus != 0 || channel < 0 || channel > 15) return abi::kResultFalse;
    if (cc >= 0 && cc < 128) {
      // Channel 2 with control change 7 gives 1000 + 2 * 128 + 7 = 1263, which is the parameter at
      // index 264.
      id = kHiddenBase + static_cast<abi::ParamID>(channel * 128 + cc);
      return abi::kResultOk;
    }
    // Aftertouch of the first channel moves the visible Level parameter; on other channels it has
    // no assignment, nor do other numbers outside 0 to 127.
    if (cc == abi::kAfterTouch && channel == 0) {
      id = kLevel;
      return abi::kResultOk;
    }
    return abi::kResultFalse;
  }
};

// The cast picks one of several paths to FUnknown, as a direct conversion would be ambiguous.
abi::FUnknown* make_component() { return static_cast<abi::IComponent*>(new Shapes); }
abi::FUnknown* make_controller() { return static_cast<abi::IEditController*>(new Controller); }

}  // namespace

bool accept_module_entry() { return true; }

}  // namespace kelvane::test_plugins3

KELVANE_EXPORT vst3host::abi::IPluginFactory* GetPluginFactory() {
  using namespace kelvane::test_plugins3;
  // With the controller at index 0, a host has to choose the audio class by its category and not
  // by position. Version 3 lets it use each form of the class info.
  return new Factory(3, {{kControllerCid, abi::kComponentControllerClass, "Test Shapes 3 Controller", "",
                          make_controller},
                         {kComponentCid, abi::kAudioModuleClass, "Test Shapes 3", "Fx|Generator", make_component}});
}
