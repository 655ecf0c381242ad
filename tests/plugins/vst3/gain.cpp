// Test effect: gain, with a side-chain input that is inactive by default. One class that is its own controller
// (no editor), a factory of version 2. Its latency (64 samples to start) follows a parameter, and a change of it is
// announced with restartComponent(kLatencyChanged).

#include <cmath>
#include <cstring>

#include "tests/plugins/vst3/kit.h"

namespace kelvane::test_plugins3 {
namespace {

constexpr abi::Uid kCid = abi::make_uid(0x4B454C56, 0x4741494E, 0x33000000, 0x00000001);
enum Param : abi::ParamID { kGain = 1, kLatency = 2 };
// Parameters are normalized, so latency is stored as a fraction of this range: 64 samples are
// 0.0625, and 0.5 stands for 512.
constexpr double kLatencyRange = 1024.0;
constexpr char kMagic[4] = {'T', 'G', '3', 'S'};

struct Values {
  double gain = 0.5;
  double latency = 64.0 / kLatencyRange;
};

class Gain;
// The instance constructed last, not owned. edit_hook is a plain function without an object
// argument and finds its target here.
Gain* current = nullptr;

class Gain final : public Editing<Component<abi::IEditController>> {
 public:
  Gain() { current = this; }
  ~Gain() override {
    // Destroying an older instance must not clear the pointer to a newer one.
    if (current == this) current = nullptr;
  }

  std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override {
    if (type != abi::kAudio) return 0;
    return dir == abi::kInput ? 2 : 1;
  }
  tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, abi::BusInfo& bus) override {
    if (type != abi::kAudio) return abi::kInvalidArgument;
    if (dir == abi::kInput)
      return bus_info({{"Main In", 2, abi::kMain, abi::kDefaultActive}, {"Sidechain", 2, abi::kAux, 0}}, type, dir,
                      index, bus);
    return bus_info({{"Main Out", 2, abi::kMain, abi::kDefaultActive}}, type, dir, index, bus);
  }
  tresult setState(abi::IBStream* state) override {
    ++journal().component_set_state;
    // A stream that unblob rejects is reported to the host as an invalid argument.
    return unblob(read_all(state), kMagic, values_) ? abi::kResultOk : abi::kInvalidArgument;
  }
  tresult getState(abi::IBStream* state) override {
    ++journal().component_get_state;
    return write_all(state, blob(kMagic, values_)) ? abi::kResultOk : abi::kResultFalse;
  }
  std::uint32_t getLatencySamples() override {
    // Rounds to the nearest sample instead of truncating, so a fraction that lands just below a
    // whole number still gives that number.
    return static_cast<std::uint32_t>(std::lround(values_.latency * kLatencyRange));
  }
  tresult process(abi::ProcessData& data) override {
    note_process(data);
    // Changes are taken in before the output check, so a block without a stereo output still
    // updates the gain. The new value applies to the whole block, with no ramp. Latency points are
    // passed over here; that parameter changes through setParamNormalized or a restored state.
    for_each_last_point(data.input_parameter_changes, [&](abi::ParamID id, double value) {
      if (id == kGain) values_.gain = value;
    });
    if (data.num_outputs < 1 || data.outputs[0].num_channels < 2) return abi::kResultOk;
    const float g = static_cast<float>(2.0 * values_.gain);
    for (std::int32_t c = 0; c < 2; ++c) {
      float* out = data.outputs[0].channel_buffers32[c];
      // Only bus 0 is read, so the side-chain never reaches the output. A missing channel gives
      // silence: with a mono input the left output carries the signal and the right one zeros.
      const float* in = data.num_inputs > 0 && data.inputs[0].num_channels > c ? data.inputs[0].channel_buffers32[c]
                                                                               : nullptr;
      for (std::int32_t i = 0; i < data.num_samples; ++i) out[i] = in ? in[i] * g : 0.0f;
    }
    return abi::kResultOk;
  }

  // Nothing to read: component and controller are the same object, so setState has already updated
  // the values that getParamNormalized returns.
  tresult setComponentState(abi::IBStream*) override { return abi::kResultOk; }
  std::int32_t getParameterCount() override { return 2; }
  tresult getParameterInfo(std::int32_t index, abi::ParameterInfo& info) override {
    if (index < 0 || index > 1) return abi::kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = index == 0 ? kGain : kLatency;
    put16(info.title, index == 0 ? "Gain" : "Latency");
    // These defaults have to agree with the initializers in Values, which a new instance starts
    // from.
    info.default_normalized_value = index == 0 ? 0.5 : 64.0 / kLatencyRange;
    info.flags = abi::kCanAutomate;
    return abi::kResultOk;
  }
  abi::ParamValue getParamNormalized(abi::ParamID id) override { return id == kGain ? values_.gain : values_.latency; }
  tresult setParamNormalized(abi::ParamID id, abi::ParamValue value) override {
    note_set_param(id, value);
    if (id == kGain) values_.gain = value;
    // An unchanged value is not announced. The new one is stored before the call, so a host that
    // asks getLatencySamples from within restartComponent gets the new figure. Without a handler
    // the change is kept but not announced.
    if (id == kLatency && value != values_.latency) {
      values_.latency = value;
      if (handler_) handler_->restartComponent(abi::kLatencyChanged);
    }
    return abi::kResultOk;
  }

 private:
  Values values_;
};

// The cast names IComponent as the path to FUnknown, since the class also implements
// IEditController.
abi::FUnknown* make_gain() { return static_cast<abi::IComponent*>(new Gain); }
// Answers kResultFalse while no instance exists, which is the case until the factory has made one.
std::int32_t edit_hook(abi::ParamID id, double value) { return current ? current->edit(id, value) : abi::kResultFalse; }

}  // namespace

bool accept_module_entry() { return true; }

}  // namespace kelvane::test_plugins3

KELVANE_EXPORT vst3host::abi::IPluginFactory* GetPluginFactory() {
  using namespace kelvane::test_plugins3;
  // Registered before the factory is handed out, so the hook is in place by the time a host can
  // create an instance.
  on_edit(edit_hook);
  return new Factory(2, {{kCid, abi::kAudioModuleClass, "Test Gain 3", "Fx|Dynamics", make_gain}});
}
