// Misbehaving VST 3 plug-ins, one per build (ODD3_... defines): a small single-class effect that fails in one way.

#include <cstring>

#include "tests/plugins/vst3/kit.h"

namespace kelvane::test_plugins3 {
namespace {

// The ids differ only in their last word. The controller's id must be the same in
// getControllerClassId and in the factory's table, or a host could not get from one to the other.
constexpr abi::Uid kComponentCid = abi::make_uid(0x4B454C56, 0x4F444433, 0x00000000, 0x00000001);
constexpr abi::Uid kControllerCid = abi::make_uid(0x4B454C56, 0x4F444433, 0x00000000, 0x00000002);

#if defined(ODD3_HUGE_CHANNELS)
constexpr std::int32_t kOutputChannels = 2'000'000'000;
#else
constexpr std::int32_t kOutputChannels = 2;
#endif
// ODD3_HUGE_BUSES claims the most audio output buses a count can say, every one of them readable.
#if defined(ODD3_HUGE_BUSES)
constexpr std::int32_t kOutputBuses = 2'147'483'647;
#else
constexpr std::int32_t kOutputBuses = 1;
#endif

// A view that refuses to be attached, or that has no size.
class View final : public com::Object<abi::IPlugView> {
 public:
  tresult isPlatformTypeSupported(abi::FIDString) override { return abi::kResultOk; }
  // The call and the parent are noted before the answer, so a refused attach is still visible to
  // the test.
  tresult attached(void* parent, abi::FIDString) override {
    ++journal().attached_calls;
    journal().parent = reinterpret_cast<std::uintptr_t>(parent);
#if defined(ODD3_ATTACH_REFUSED)
    return abi::kResultFalse;
#else
    return abi::kResultOk;
#endif
  }
  tresult removed() override {
    ++journal().removed_calls;
    return abi::kResultOk;
  }
  tresult onWheel(float) override { return abi::kResultOk; }
  tresult onKeyDown(abi::TChar, std::int16_t, std::int16_t) override { return abi::kResultFalse; }
  tresult onKeyUp(abi::TChar, std::int16_t, std::int16_t) override { return abi::kResultFalse; }
  // The size is the difference of the edges: 200 by 100 normally, and nothing at all with
  // ODD3_ZERO_VIEW.
  tresult getSize(abi::ViewRect* size) override {
#if defined(ODD3_ZERO_VIEW)
    *size = {0, 0, 0, 0};
#else
    *size = {0, 0, 200, 100};
#endif
    return abi::kResultOk;
  }
  tresult onSize(abi::ViewRect*) override { return abi::kResultOk; }
  tresult onFocus(abi::TBool) override { return abi::kResultOk; }
  // Counts every call, including one that clears the frame with null; the frame itself is not
  // kept.
  tresult setFrame(abi::IPlugFrame*) override {
    ++journal().frames_set;
    return abi::kResultOk;
  }
  tresult canResize() override { return abi::kResultFalse; }
  tresult checkSizeConstraint(abi::ViewRect*) override { return abi::kResultOk; }
};

// The separate controller of ODD3_CONTROLLER_INIT_FAILS and ODD3_CONTROLLER_ONLY: it does not initialise.
class FailingController final : public EditController<> {
 public:
  // Leaves out the base's initialize, so no host object is kept and none is queried; only the
  // count is made here by hand.
  tresult initialize(abi::FUnknown*) override {
    ++journal().controller_inits;
    return abi::kResultFalse;
  }
  tresult setComponentState(abi::IBStream*) override { return abi::kResultOk; }
  tresult setState(abi::IBStream*) override { return abi::kResultOk; }
  tresult getState(abi::IBStream*) override { return abi::kResultOk; }
  std::int32_t getParameterCount() override { return 0; }
  tresult getParameterInfo(std::int32_t, abi::ParameterInfo&) override { return abi::kInvalidArgument; }
  abi::ParamValue getParamNormalized(abi::ParamID) override { return 0.0; }
  tresult setParamNormalized(abi::ParamID, abi::ParamValue) override { return abi::kResultOk; }
};

// Component and controller in one object, so a single initialize and terminate serve both roles.
// IPluginBase can be reached through either interface, and Component's also settles it on the
// IComponent side.
class Odd final : public Editing<Component<abi::IEditController>> {
 public:
  tresult queryInterface(const char* iid, void** obj) override {
#if defined(ODD3_NO_PROCESSOR)
    // Has to come before Object::queryInterface, which would find the interface because the class
    // really implements it.
    if (iid && vst3host::util::tuid_eq(iid, abi::IAudioProcessor::iid)) return refuse(obj);
#endif
#if defined(ODD3_CONTROLLER_INIT_FAILS)
    // With the combined object's controller hidden, a host has to go by getControllerClassId,
    // which leads it to FailingController.
    if (iid && vst3host::util::tuid_eq(iid, abi::IEditController::iid)) return refuse(obj);
#endif
    return Object::queryInterface(iid, obj);
  }

  // The base runs first in every build, so even a failing initialize is counted and keeps the
  // host's object until terminate.
  tresult initialize(abi::FUnknown* context) override {
    Component::initialize(context);
#if defined(ODD3_INIT_FAILS)
    return abi::kResultFalse;
#else
    return abi::kResultOk;
#endif
  }
  tresult getControllerClassId(char* class_id) override {
    std::memcpy(class_id, kControllerCid.bytes, 16);
    return abi::kResultOk;
  }
  std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override {
    if (type != abi::kAudio) return 0;
    return dir == abi::kOutput ? kOutputBuses : 1;
  }
  tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, abi::BusInfo& bus) override {
    ++journal().bus_info_calls;
    if (type != abi::kAudio) return abi::kInvalidArgument;
    if (dir == abi::kInput) return bus_info({{"In", 2, abi::kMain, abi::kDefaultActive}}, type, dir, index, bus);
    // The range is tested here because the line below passes index 0 to a list of one entry. That
    // way any of 2'147'483'647 claimed buses can be described without building such a list: index
    // 5 gives "Out" just as index 0 does.
    if (index < 0 || index >= kOutputBuses) return abi::kInvalidArgument;
    return bus_info({{"Out", kOutputChannels, abi::kMain, abi::kDefaultActive}}, type, dir, 0, bus);
  }
  tresult setActive(abi::TBool state) override {
    // Noted before a refusal. Only switching on is refused; switching off succeeds in every build.
    Component::setActive(state);
#if defined(ODD3_ACTIVATE_REFUSED)
    if (state) return abi::kResultFalse;
#endif
    return abi::kResultOk;
  }
  tresult setState(abi::IBStream*) override { return abi::kResultOk; }
  tresult getState(abi::IBStream* state) override {
    // The state is the single byte 'O'. Nothing depends on it afterwards, as setState accepts a
    // stream without reading it.
    return write_all(state, {'O'}) ? abi::kResultOk : abi::kResultFalse;
  }
  tresult canProcessSampleSize(std::int32_t size) override {
#if defined(ODD3_NO_32BIT)
    return size == abi::kSample64 ? abi::kResultOk : abi::kResultFalse;
#else
    return Component::canProcessSampleSize(size);
#endif
  }
  tresult setupProcessing(abi::ProcessSetup& setup) override {
    // The setup reaches the journal and rate_ even in the build that then refuses it.
    Component::setupProcessing(setup);
#if defined(ODD3_SETUP_REFUSED)
    return abi::kResultFalse;
#else
    return abi::kResultOk;
#endif
  }
  tresult process(abi::ProcessData& data) override {
    note_process(data);
    return abi::kResultOk;
  }

  tresult setComponentState(abi::IBStream*) override { return abi::kResultOk; }
  std::int32_t getParameterCount() override { return 0; }
  tresult getParameterInfo(std::int32_t, abi::ParameterInfo&) override { return abi::kInvalidArgument; }
  abi::ParamValue getParamNormalized(abi::ParamID) override { return 0.0; }
  tresult setParamNormalized(abi::ParamID, abi::ParamValue) override { return abi::kResultOk; }
  // The caller takes over the new view and its reference.
  abi::IPlugView* createView(abi::FIDString) override { return new View; }

 private:
  // Clears the caller's pointer, as a failed query must not leave an old value there that could be
  // taken for an object.
  static tresult refuse(void** obj) {
    if (obj) *obj = nullptr;
    return abi::kNoInterface;
  }
};

// Several bases lead to FUnknown, so the cast names the one to go through. Some builds use neither
// make function, hence maybe_unused.
[[maybe_unused]] abi::FUnknown* make_odd() { return static_cast<abi::IComponent*>(new Odd); }
[[maybe_unused]] abi::FUnknown* make_failing_controller() {
  return static_cast<abi::IEditController*>(new FailingController);
}

}  // namespace

bool accept_module_entry() {
#if defined(ODD3_ENTRY_FALSE)
  // The kit has counted the entry by then, so the test sees that the module was entered and said
  // no.
  return false;
#else
  return true;
#endif
}

}  // namespace kelvane::test_plugins3

#if !defined(ODD3_NO_FACTORY)
// With ODD3_NO_FACTORY this symbol is not exported at all, whereas ODD3_NULL_FACTORY has it found,
// called and answering null.
KELVANE_EXPORT vst3host::abi::IPluginFactory* GetPluginFactory() {
  using namespace kelvane::test_plugins3;
#if defined(ODD3_NULL_FACTORY)
  return nullptr;
#elif defined(ODD3_CONTROLLER_ONLY)
  // The only class listed is a controller, so a host that looks for an audio module finds none.
  return new Factory(1, {{kControllerCid, abi::kComponentControllerClass, "Odd 3 Controller", "",
                          make_failing_controller}});
#elif defined(ODD3_CREATE_FAILS)
  // The class is listed as usual, but its null make has Factory::createInstance answer
  // kResultFalse.
  return new Factory(1, {{kComponentCid, abi::kAudioModuleClass, "Odd 3", "Fx", nullptr}});
#else
  return new Factory(1, {{kComponentCid, abi::kAudioModuleClass, "Odd 3", "Fx", make_odd},
                         {kControllerCid, abi::kComponentControllerClass, "Odd 3 Controller", "",
                          make_failing_controller}});
#endif
}
#endif
