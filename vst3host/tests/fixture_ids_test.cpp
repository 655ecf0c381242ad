// Every interface id against a plug-in that uses it: the host asks the test plug-ins' objects for theirs, and the
// test instrument asks the host's objects for ours.

#include <gtest/gtest.h>

#include "vst3host/classes.h"
#include "vst3host/host.h"
#include "vst3host/instance.h"
#include "vst3host/module.h"
#include "vst3host/tests/test_bundles.h"

namespace vst3host {
namespace {

using testing::bundle;
using testing::PluginJournal;

// Checks interface ids from both sides by asking live objects and looking only at whether they
// answer. The first test walks through a plug-in in the order a host would: the factory gives a
// component, the component names its controller's class, and the controller makes a view. The
// second test drives a loaded instrument through a process call, a state round trip and an editor,
// so that the plug-in meets the host's objects along the way. The plug-in notes its findings as
// bits in the journal, which the test reads at the end.
template <typename I>
bool answers(abi::FUnknown* object) {
  return static_cast<bool>(com::query<I>(object));
}

TEST(Vst3FixtureIds, ThePluginsObjectsAnswerTheirIds) {
  PluginJournal journal("test-synth3");
  auto module = module::Module::load(bundle("test-synth3"));
  ASSERT_TRUE(module.ok());
  abi::IPluginFactory* factory = module->factory();
  EXPECT_TRUE(answers<abi::FUnknown>(factory));
  EXPECT_TRUE(answers<abi::IPluginFactory>(factory));
  EXPECT_TRUE(answers<abi::IPluginFactory2>(factory));
  EXPECT_TRUE(answers<abi::IPluginFactory3>(factory));
  // A refusal matters as much as an answer: a query that said yes to any id would pass the checks
  // above.
  EXPECT_FALSE(answers<abi::IComponent>(factory));

  auto host_app = com::make<host::HostApp>();
  const auto listing = inspect::list_classes(factory, host_app.get());
  // The listing holds the class id as text, while createInstance takes the raw bytes, so it is
  // converted first.
  const auto cid = util::uid_of_text(listing.classes[0].class_id);
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(cid->bytes, abi::IComponent::iid.bytes, &obj), abi::kResultOk);
  // createInstance hands over a reference that already belongs to the caller; adopt takes it
  // without counting another.
  auto component = com::Ptr<abi::IComponent>::adopt(static_cast<abi::IComponent*>(obj));
  EXPECT_TRUE(answers<abi::IPluginBase>(component.get()));
  EXPECT_TRUE(answers<abi::IAudioProcessor>(component.get()));
  EXPECT_TRUE(answers<abi::IConnectionPoint>(component.get()));
  // This plug-in keeps its controller in a class of its own, so the component must refuse the
  // controller's interface.
  EXPECT_FALSE(answers<abi::IEditController>(component.get()));

  abi::TUID controller_cid{};
  // The component alone knows which class its controller is; the id it fills in goes straight back
  // to the factory.
  ASSERT_EQ(component->getControllerClassId(controller_cid), abi::kResultOk);
  ASSERT_EQ(factory->createInstance(controller_cid, abi::IEditController::iid.bytes, &obj), abi::kResultOk);
  auto controller = com::Ptr<abi::IEditController>::adopt(static_cast<abi::IEditController*>(obj));
  EXPECT_TRUE(answers<abi::IMidiMapping>(controller.get()));
  EXPECT_TRUE(answers<abi::IUnitInfo>(controller.get()));
  EXPECT_TRUE(answers<abi::IConnectionPoint>(controller.get()));
  ASSERT_EQ(controller->initialize(host_app.get()), abi::kResultOk);
  auto view = com::Ptr<abi::IPlugView>::adopt(controller->createView("editor"));
  ASSERT_TRUE(view);
  EXPECT_TRUE(answers<abi::IPlugView>(view.get()));
  // The view goes first, while the controller that made it is still initialized.
  view.reset();
  controller->terminate();
}

TEST(Vst3FixtureIds, TheHostsObjectsAnswerThePlugin) {
  PluginJournal journal("test-synth3");
  auto synth = testing::load("test-synth3");
  ASSERT_TRUE(synth.instance);
  // The note (0x90) has to reach the plug-in through the event list, and controller 7 (0xB0),
  // which this synth maps, through the parameter changes and their queue.
  synth.processor->process(std::vector<engine::event::BlockEvent>{{0, 0x90, 60, 100}, {0, 0xB0, 7, 64}}, 64,
                           std::nullopt);
  // Saving and loading pass the plug-in host streams, one to write into and one to read from.
  const auto state = synth.instance->save_state();
  ASSERT_TRUE(state.ok());
  ASSERT_TRUE(synth.instance->load_state(*state).ok());
  ASSERT_TRUE(synth.instance->open_editor(42).ok());
  using namespace kelvane::test_plugins3;
  // One bit per interface, named in the failure text, so a single run shows which ids went
  // unanswered.
  for (const auto& [bit, name] : std::initializer_list<std::pair<HostAnswer, const char*>>{
           {kAnswersUnknown, "FUnknown"},
           {kAnswersApplication, "IHostApplication"},
           {kAnswersStream, "IBStream"},
           {kAnswersHandler, "IComponentHandler"},
           {kAnswersFrame, "IPlugFrame"},
#ifndef _WIN32
           {kAnswersRunLoop, "IRunLoop"},  // asked for by Linux views only
#endif
           {kAnswersChanges, "IParameterChanges"},
           {kAnswersQueue, "IParamValueQueue"},
           {kAnswersEvents, "IEventList"},
           {kAnswersMessage, "IMessage"},
           {kAnswersAttributes, "IAttributeList"}})
    EXPECT_TRUE(journal->host_answers & bit) << name;
}

}  // namespace
}  // namespace vst3host
