// Inspection reads a module without the cache and leaves nothing behind.

#include "vst3host/module_report.h"

#include <gtest/gtest.h>

#include "vst3host/module.h"
#include "vst3host/tests/test_bundles.h"

namespace vst3host::inspect {
namespace {

using testing::binary;
using testing::bundle;
using testing::PluginJournal;

// Inspects whole test plug-ins and compares two things: the report returned, and the journal of
// what the plug-in went through for it. An inspection loads the module, sets the component up,
// reads it and takes it down again, so the counts of living objects must be back at 0 and the
// module must have been left. That holds for failures as well as successes. The last test also
// loads the same bundles in the usual way to compare the error texts.
TEST(Vst3Inspect, ASeparateControllerIsMadeJoinedAndTornDown) {
  PluginJournal journal("test-synth3");
  const auto report = inspect(bundle("test-synth3"));
  ASSERT_TRUE(report.ok()) << report.error().chain();
  // The bundle was given, but the report names the binary inside it.
  EXPECT_EQ(report->path, binary("test-synth3"));
  ASSERT_TRUE(report->component.has_value());
  const auto& c = *report->component;
  EXPECT_TRUE(c.instrument);
  EXPECT_EQ(c.latency, 0u);
  ASSERT_TRUE(c.controller.has_value());
  EXPECT_FALSE(c.controller->in_component);
  EXPECT_TRUE(c.controller->connected);
  EXPECT_EQ(c.controller->program_change_parameters, 1);
  ASSERT_TRUE(c.controller->midi_mapping.has_value());
  EXPECT_EQ(c.controller->midi_mapping->first_channel_ccs, (std::vector<int>{7, 10}));
  EXPECT_TRUE(c.controller->midi_mapping->pitch_bend);
  ASSERT_TRUE(c.controller->units.has_value());
  EXPECT_EQ(c.controller->units->program_change_channels, 16);
  // The test setup: 1024 frames at 48000 Hz, activated and deactivated once.
  EXPECT_EQ(journal->setup.max_samples_per_block, 1024);
  EXPECT_EQ(journal->setup.sample_rate, 48000.0);
  EXPECT_EQ(journal->set_active_true, 1);
  EXPECT_EQ(journal->set_active_false, 1);
  EXPECT_EQ(journal->controller_component_state, 1);
  // Component and controller were connected to each other, so there is one disconnect for each
  // direction.
  EXPECT_EQ(journal->disconnects, 2);
  EXPECT_EQ(journal->controller_terminates, 1);
  EXPECT_EQ(journal->component_terminates, 1);
  EXPECT_EQ(journal->components_alive, 0);
  EXPECT_EQ(journal->controllers_alive, 0);
  EXPECT_EQ(journal->module_exits, 1);
}

TEST(Vst3Inspect, AComponentThatIsItsOwnControllerIsTerminatedOnce) {
  PluginJournal journal("test-gain3");
  const auto report = inspect(bundle("test-gain3"));
  ASSERT_TRUE(report.ok());
  ASSERT_TRUE(report->component && report->component->controller);
  EXPECT_TRUE(report->component->controller->in_component);
  EXPECT_FALSE(report->component->instrument);
  // The one object is reached as component and as controller; tearing down both roles separately
  // would terminate it twice.
  EXPECT_EQ(journal->component_terminates, 1);
  EXPECT_EQ(journal->components_alive, 0);
}

TEST(Vst3Inspect, WhatCannotBeReadIsLeftOut) {
  PluginJournal journal("test-shapes3");
  const auto report = inspect(bundle("test-shapes3"));
  ASSERT_TRUE(report.ok());
  const auto& c = *report->component;
  EXPECT_EQ(c.audio_outputs.size(), 4u);  // the bus whose info fails is not listed
  EXPECT_EQ(c.audio_outputs[3].name, "CV");
  EXPECT_FALSE(c.controller->connected);
  EXPECT_EQ(c.controller->parameters, 2049);
  // Missing parts are left empty and do not make the whole inspection fail.
  EXPECT_FALSE(c.controller->units.has_value());

  PluginJournal odd("test3-controller-init-fails");
  const auto without = inspect(bundle("test3-controller-init-fails"));
  ASSERT_TRUE(without.ok());
  // A controller that does not initialize costs the report its controller section only; the
  // component is still described.
  EXPECT_FALSE(without->component->controller.has_value());
  // The controller had been created before its initialize failed, so it must still be released.
  EXPECT_EQ(odd->controllers_alive, 0);
}

TEST(Vst3Inspect, ErrorsLeaveNothingBehindAndDoNotTouchTheCache) {
  PluginJournal journal("test3-init-fails");
  const auto report = inspect(bundle("test3-init-fails"));
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().chain(), "компонент «Odd 3» не инициализировался");
  EXPECT_EQ(journal->components_alive, 0);
  EXPECT_EQ(journal->module_exits, 1);

  PluginJournal synth("test-synth3");
  // Stays held to the end of the test, so the inspection meets a module that is already loaded and
  // in the cache.
  auto cached = module::shared(bundle("test-synth3"));
  ASSERT_TRUE(cached.ok());
  ASSERT_TRUE(inspect(bundle("test-synth3")).ok());
  EXPECT_EQ(synth->module_entries, 2);  // its own load beside the cached one
  // This is the inspection's own exit. The cached load is still open, so closing the one has not
  // closed the other.
  EXPECT_EQ(synth->module_exits, 1);
}

TEST(Vst3Inspect, RefusesWhatLoadingRefusesWithTheSameText) {
  struct Case {
    std::string plugin;
    std::string error;
    bool buses_read;  // a bus count over the limit is refused before any bus is read
  };
  // Both totals are refused, but at different moments: in the first the number of buses is already
  // too large, in the second the channel counts found by reading the buses are.
  const Case cases[] = {
      {"test3-huge-buses", "«Odd 3»: слишком много каналов (1 входов, 2147483647 выходов)", false},
      {"test3-huge-channels", "«Odd 3»: слишком много каналов (2 входов, 2000000000 выходов)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    PluginJournal journal(c.plugin);
    ASSERT_TRUE(journal.ok());
    const auto report = inspect(bundle(c.plugin));
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().chain(), c.error);
    EXPECT_EQ(journal->bus_info_calls > 0, c.buses_read);
    EXPECT_EQ(journal->components_alive, 0);
    // The component was initialized before the refusal, so it must be terminated as well as
    // released.
    EXPECT_EQ(journal->component_terminates, 1);
    EXPECT_EQ(journal->module_exits, 1);

    // Comes after the journal checks, because this second load runs the plug-in again and would
    // add to the counts.
    const auto loaded = instance::create(bundle(c.plugin), 48000.0, testing::fresh_transport());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().chain(), report.error().chain());
  }
}

}  // namespace
}  // namespace vst3host::inspect
