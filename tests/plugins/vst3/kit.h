#pragma once
// Shared plumbing of the VST 3 test plug-ins: the journal, knobs, the class factory, buses, streams and the test
// hooks, built from our own interface definitions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/plugins/vst3/journal.h"
#include "vst3host/com.h"

#ifdef _WIN32
#define KELVANE_EXPORT extern "C" __attribute__((dllexport))
#else
#define KELVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kelvane::test_plugins3 {

namespace com = vst3host::com;
using abi::tresult;

Journal& journal();

// A knob the test set through kelvane_test3_set, else the fallback.
std::int64_t knob(const char* name, std::int64_t fallback);

// Defined by each plug-in: what its ModuleEntry answers.
bool accept_module_entry();

// The test hooks forward to what the plug-in registered.
void on_edit(std::int32_t (*hook)(abi::ParamID id, double value));
void on_resize(std::int32_t (*hook)(std::int32_t width, std::int32_t height));
void on_poke(void (*hook)());

void put16(abi::TChar* out, std::size_t size, const char* ascii);
void put8(char* out, std::size_t size, const char* text);
template <std::size_t N>
void put16(abi::TChar (&out)[N], const char* ascii) {
  put16(out, N, ascii);
}
template <std::size_t N>
void put8(char (&out)[N], const char* text) {
  put8(out, N, text);
}

std::vector<std::uint8_t> read_all(abi::IBStream* stream);
bool write_all(abi::IBStream* stream, const std::vector<std::uint8_t>& bytes);

// A state blob: a magic of four bytes, then the value's bytes.
template <typename T>
std::vector<std::uint8_t> blob(const char (&magic)[4], const T& value) {
  std::vector<std::uint8_t> out(magic, magic + 4);
  out.resize(4 + sizeof(T));
  std::memcpy(out.data() + 4, &value, sizeof(T));
  return out;
}
template <typename T>
bool unblob(const std::vector<std::uint8_t>& in, const char (&magic)[4], T& value) {
  if (in.size() != 4 + sizeof(T) || std::memcmp(in.data(), magic, 4) != 0) return false;
  std::memcpy(&value, in.data() + 4, sizeof(T));
  return true;
}

struct BusDef {
  const char* name;
  std::int32_t channels;
  std::int32_t bus_type;
  std::uint32_t flags;
  bool readable = true;
};
// The info of bus `index` of a list, as getBusInfo answers it.
tresult bus_info(const std::vector<BusDef>& buses, std::int32_t type, std::int32_t dir, std::int32_t index,
                 abi::BusInfo& out);

// Asks a host object for an interface, as some plug-ins do with what they are given, and notes an answer.
template <typename I>
void check_answer(abi::FUnknown* object, HostAnswer bit) {
  if (com::query<I>(object)) journal().host_answers |= bit;
}

// Journal entries every plug-in makes the same way.
void note_initialize(abi::FUnknown* context, bool component);
void note_activation(std::int32_t type, std::int32_t dir, std::int32_t index, abi::TBool state);
void note_process(abi::ProcessData& data);
void note_set_param(abi::ParamID id, double value);
void note_message(abi::IMessage* message, bool to_component);
// Sends a message through a host-made IMessage to the peer; false when the host makes none.
bool send_message(abi::FUnknown* host, abi::IConnectionPoint* peer, const char* id, std::int64_t number);

// A class of a factory: its id, texts and how to make an object of it (one reference, as FUnknown).
struct ClassDef {
  abi::Uid cid;
  const char* category;
  const char* name;
  const char* subcategories;
  abi::FUnknown* (*make)();
};

// A factory of version 1, 2 or 3 (answering the ids of its version and below).
class Factory final : public com::Object<abi::IPluginFactory3> {
 public:
  Factory(int version, std::vector<ClassDef> classes) : version_(version), classes_(std::move(classes)) {}

  tresult queryInterface(const char* iid, void** obj) override;
  tresult getFactoryInfo(abi::PFactoryInfo* info) override;
  std::int32_t countClasses() override { return static_cast<std::int32_t>(classes_.size()); }
  tresult getClassInfo(std::int32_t index, abi::PClassInfo* info) override;
  tresult createInstance(abi::FIDString cid, abi::FIDString iid, void** obj) override;
  tresult getClassInfo2(std::int32_t index, abi::PClassInfo2* info) override;
  tresult getClassInfoUnicode(std::int32_t index, abi::PClassInfoW* info) override;
  tresult setHostContext(abi::FUnknown* context) override;

 private:
  int version_;
  std::vector<ClassDef> classes_;
};

// Calls f(id, value) with the last point of every queue of a block's parameter changes.
template <typename F>
void for_each_last_point(abi::IParameterChanges* changes, F f) {
  for (std::int32_t q = 0; changes && q < changes->getParameterCount(); ++q) {
    abi::IParamValueQueue* queue = changes->getParameterData(q);
    std::int32_t offset = 0;
    double value = 0.0;
    if (queue && queue->getPoint(queue->getPointCount() - 1, &offset, &value) == abi::kResultOk)
      f(queue->getParameterId(), value);
  }
}

// The audio component's methods that every test plug-in answers alike, noted in the journal: a stereo,
// 32-bit processor without latency or tail that takes every setting. Extra are further interfaces of the object.
template <typename... Extra>
class Component : public com::Object<abi::IComponent, abi::IAudioProcessor, Extra...> {
 public:
  Component() { ++journal().components_alive; }
  ~Component() override { --journal().components_alive; }

  tresult initialize(abi::FUnknown* context) override {
    note_initialize(context, true);
    host_ = com::Ptr<abi::FUnknown>::share(context);
    return abi::kResultOk;
  }
  tresult terminate() override {
    ++journal().component_terminates;
    host_.reset();
    return abi::kResultOk;
  }
  tresult getControllerClassId(char*) override { return abi::kResultFalse; }
  tresult setIoMode(std::int32_t) override { return abi::kResultOk; }
  tresult getRoutingInfo(abi::RoutingInfo&, abi::RoutingInfo&) override { return abi::kNotImplemented; }
  tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, abi::TBool state) override {
    note_activation(type, dir, index, state);
    return abi::kResultOk;
  }
  tresult setActive(abi::TBool state) override {
    ++(state ? journal().set_active_true : journal().set_active_false);
    return abi::kResultOk;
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
  std::uint32_t getLatencySamples() override { return 0; }
  tresult setupProcessing(abi::ProcessSetup& setup) override {
    ++journal().setup_calls;
    journal().setup = setup;
    rate_ = setup.sample_rate;
    return abi::kResultOk;
  }
  tresult setProcessing(abi::TBool state) override {
    ++(state ? journal().processing_on : journal().processing_off);
    return abi::kResultOk;
  }
  std::uint32_t getTailSamples() override { return 0; }

 protected:
  void* also(const char* iid) override {
    return vst3host::util::tuid_eq(iid, abi::IPluginBase::iid) ? static_cast<abi::IComponent*>(this) : nullptr;
  }

  com::Ptr<abi::FUnknown> host_;
  double rate_ = 48000.0;
};

// The edit controller's methods that the test plug-ins answer alike, on top of Base (which implements
// IEditController): plain values, no texts, the host's component handler kept, and the editor's knob.
template <typename Base>
class Editing : public Base {
 public:
  tresult getParamStringByValue(abi::ParamID, abi::ParamValue, abi::TChar*) override { return abi::kResultFalse; }
  tresult getParamValueByString(abi::ParamID, abi::TChar*, abi::ParamValue&) override { return abi::kResultFalse; }
  abi::ParamValue normalizedParamToPlain(abi::ParamID, abi::ParamValue v) override { return v; }
  abi::ParamValue plainParamToNormalized(abi::ParamID, abi::ParamValue v) override { return v; }
  tresult setComponentHandler(abi::IComponentHandler* handler) override {
    ++(handler ? journal().handler_set : journal().handler_cleared);
    check_answer<abi::IComponentHandler>(handler, kAnswersHandler);
    handler_ = com::Ptr<abi::IComponentHandler>::share(handler);
    return abi::kResultOk;
  }
  abi::IPlugView* createView(abi::FIDString) override { return nullptr; }

  // As the editor does when the user turns a knob: the edit to the host, the value to the controller.
  std::int32_t edit(abi::ParamID id, double value) {
    if (!handler_) return abi::kResultFalse;
    handler_->beginEdit(id);
    const tresult result = handler_->performEdit(id, value);
    handler_->endEdit(id);
    this->setParamNormalized(id, value);
    return result;
  }

 protected:
  com::Ptr<abi::IComponentHandler> handler_;
};

// A separate edit controller: counted, initialised with the host's object kept. Extra are further interfaces.
template <typename... Extra>
class EditController : public Editing<com::Object<abi::IEditController, Extra...>> {
 public:
  EditController() { ++journal().controllers_alive; }
  ~EditController() override { --journal().controllers_alive; }

  tresult initialize(abi::FUnknown* context) override {
    note_initialize(context, false);
    host_ = com::Ptr<abi::FUnknown>::share(context);
    return abi::kResultOk;
  }
  tresult terminate() override {
    ++journal().controller_terminates;
    host_.reset();
    return abi::kResultOk;
  }

 protected:
  void* also(const char* iid) override {
    return vst3host::util::tuid_eq(iid, abi::IPluginBase::iid) ? static_cast<abi::IEditController*>(this) : nullptr;
  }

  com::Ptr<abi::FUnknown> host_;
};

inline constexpr const char* kVendor = "Kelvane Tests";
inline constexpr const char* kUrl = "https://kelvane.test";

}  // namespace kelvane::test_plugins3
