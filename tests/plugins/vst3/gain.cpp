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
constexpr double kLatencyRange = 1024.0;
constexpr char kMagic[4] = {'T', 'G', '3', 'S'};

class Gain;
Gain* current = nullptr;

class Gain final : public com::Object<abi::IComponent, abi::IAudioProcessor, abi::IEditController> {
 public:
  Gain() {
    ++journal().components_alive;
    current = this;
  }
  ~Gain() override {
    --journal().components_alive;
    if (current == this) current = nullptr;
  }

  tresult initialize(abi::FUnknown* context) override {
    note_initialize(context, true);
    return abi::kResultOk;
  }
  tresult terminate() override {
    ++journal().component_terminates;
    return abi::kResultOk;
  }
  tresult getControllerClassId(char*) override { return abi::kResultFalse; }
  tresult setIoMode(std::int32_t) override { return abi::kResultOk; }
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
  tresult getRoutingInfo(abi::RoutingInfo&, abi::RoutingInfo&) override { return abi::kNotImplemented; }
  tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, abi::TBool state) override {
    note_activation(type, dir, index, state);
    return abi::kResultOk;
  }
  tresult setActive(abi::TBool state) override {
    ++(state ? journal().set_active_true : journal().set_active_false);
    return abi::kResultOk;
  }
  tresult setState(abi::IBStream* state) override {
    ++journal().component_set_state;
    const auto bytes = read_all(state);
    if (bytes.size() != 4 + 2 * sizeof(double) || std::memcmp(bytes.data(), kMagic, 4) != 0)
      return abi::kInvalidArgument;
    std::memcpy(&gain_, bytes.data() + 4, sizeof(double));
    std::memcpy(&latency_, bytes.data() + 4 + sizeof(double), sizeof(double));
    return abi::kResultOk;
  }
  tresult getState(abi::IBStream* state) override {
    ++journal().component_get_state;
    std::vector<std::uint8_t> bytes(kMagic, kMagic + 4);
    const auto* g = reinterpret_cast<const std::uint8_t*>(&gain_);
    const auto* l = reinterpret_cast<const std::uint8_t*>(&latency_);
    bytes.insert(bytes.end(), g, g + sizeof(double));
    bytes.insert(bytes.end(), l, l + sizeof(double));
    return write_all(state, bytes) ? abi::kResultOk : abi::kResultFalse;
  }

  tresult setBusArrangements(abi::SpeakerArrangement*, std::int32_t num_ins, abi::SpeakerArrangement*,
                             std::int32_t num_outs) override {
    ++journal().arrangement_calls;
    journal().arrangement_inputs = num_ins;
    journal().arrangement_outputs = num_outs;
    return abi::kResultOk;
  }
  tresult getBusArrangement(std::int32_t, std::int32_t, abi::SpeakerArrangement& arr) override {
    arr = abi::kSpeakerStereo;
    return abi::kResultOk;
  }
  tresult canProcessSampleSize(std::int32_t size) override {
    return size == abi::kSample32 ? abi::kResultOk : abi::kResultFalse;
  }
  std::uint32_t getLatencySamples() override {
    return static_cast<std::uint32_t>(std::lround(latency_ * kLatencyRange));
  }
  tresult setupProcessing(abi::ProcessSetup& setup) override {
    ++journal().setup_calls;
    journal().setup = setup;
    return abi::kResultOk;
  }
  tresult setProcessing(abi::TBool state) override {
    ++(state ? journal().processing_on : journal().processing_off);
    return abi::kResultOk;
  }
  tresult process(abi::ProcessData& data) override {
    note_process(data);
    if (abi::IParameterChanges* changes = data.input_parameter_changes) {
      for (std::int32_t q = 0; q < changes->getParameterCount(); ++q) {
        abi::IParamValueQueue* queue = changes->getParameterData(q);
        std::int32_t offset = 0;
        double value = 0.0;
        if (queue && queue->getParameterId() == kGain &&
            queue->getPoint(queue->getPointCount() - 1, &offset, &value) == abi::kResultOk)
          gain_ = value;
      }
    }
    if (data.num_outputs < 1 || data.outputs[0].num_channels < 2) return abi::kResultOk;
    const float g = static_cast<float>(2.0 * gain_);
    for (std::int32_t c = 0; c < 2; ++c) {
      float* out = data.outputs[0].channel_buffers32[c];
      const float* in = data.num_inputs > 0 && data.inputs[0].num_channels > c ? data.inputs[0].channel_buffers32[c]
                                                                               : nullptr;
      for (std::int32_t i = 0; i < data.num_samples; ++i) out[i] = in ? in[i] * g : 0.0f;
    }
    return abi::kResultOk;
  }
  std::uint32_t getTailSamples() override { return 0; }

  tresult setComponentState(abi::IBStream*) override { return abi::kResultOk; }
  std::int32_t getParameterCount() override { return 2; }
  tresult getParameterInfo(std::int32_t index, abi::ParameterInfo& info) override {
    if (index < 0 || index > 1) return abi::kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = index == 0 ? kGain : kLatency;
    put16(info.title, index == 0 ? "Gain" : "Latency");
    info.default_normalized_value = index == 0 ? 0.5 : 64.0 / kLatencyRange;
    info.flags = abi::kCanAutomate;
    return abi::kResultOk;
  }
  tresult getParamStringByValue(abi::ParamID, abi::ParamValue, abi::TChar* string) override {
    put16(string, 128, "?");
    return abi::kResultOk;
  }
  tresult getParamValueByString(abi::ParamID, abi::TChar*, abi::ParamValue&) override { return abi::kResultFalse; }
  abi::ParamValue normalizedParamToPlain(abi::ParamID, abi::ParamValue v) override { return v; }
  abi::ParamValue plainParamToNormalized(abi::ParamID, abi::ParamValue v) override { return v; }
  abi::ParamValue getParamNormalized(abi::ParamID id) override { return id == kGain ? gain_ : latency_; }
  tresult setParamNormalized(abi::ParamID id, abi::ParamValue value) override {
    note_set_param(id, value);
    if (id == kGain) gain_ = value;
    if (id == kLatency && value != latency_) {
      latency_ = value;
      if (handler_) handler_->restartComponent(abi::kLatencyChanged);
    }
    return abi::kResultOk;
  }
  tresult setComponentHandler(abi::IComponentHandler* handler) override {
    ++(handler ? journal().handler_set : journal().handler_cleared);
    handler_ = com::Ptr<abi::IComponentHandler>::share(handler);
    return abi::kResultOk;
  }
  abi::IPlugView* createView(abi::FIDString) override { return nullptr; }

  std::int32_t edit(abi::ParamID id, double value) {
    if (!handler_) return abi::kResultFalse;
    handler_->beginEdit(id);
    const tresult result = handler_->performEdit(id, value);
    handler_->endEdit(id);
    setParamNormalized(id, value);
    return result;
  }

 protected:
  void* also(const char* iid) override {
    return vst3host::util::tuid_eq(iid, abi::IPluginBase::iid) ? static_cast<abi::IComponent*>(this) : nullptr;
  }

 private:
  double gain_ = 0.5;
  double latency_ = 64.0 / kLatencyRange;
  com::Ptr<abi::IComponentHandler> handler_;
};

abi::FUnknown* make_gain() { return static_cast<abi::IComponent*>(new Gain); }
std::int32_t edit_hook(abi::ParamID id, double value) { return current ? current->edit(id, value) : abi::kResultFalse; }

}  // namespace

bool accept_module_entry() { return true; }

}  // namespace kelvane::test_plugins3

KELVANE_EXPORT vst3host::abi::IPluginFactory* GetPluginFactory() {
  using namespace kelvane::test_plugins3;
  on_edit(edit_hook);
  return new Factory(2, {{kCid, abi::kAudioModuleClass, "Test Gain 3", "Fx|Dynamics", make_gain}});
}
