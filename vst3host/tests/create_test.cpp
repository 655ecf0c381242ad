// Creating instances: the class choice, what a well-behaved plug-in sees of the sequence and its teardown, and
// what each misbehaving one makes of it.

#include "vst3host/create.h"

#include <gtest/gtest.h>

#include "vst3host/classes.h"
#include "vst3host/tests/test_bundles.h"

namespace vst3host::instance {
namespace {

using testing::bundle;
using testing::fresh_transport;
using testing::PluginJournal;

// Only the category, the name and the subcategories matter to the choice; the other fields stay
// empty.
inspect::ClassReport audio(const std::string& name, const std::string& subcategories) {
  return {abi::kAudioModuleClass, name, subcategories, "", "", "", ""};
}

// The choice is an index into the class list, or nothing when the list has no audio module.
TEST(Vst3ClassChoice, TheLastInstrumentElseTheLastAudioModule) {
  const inspect::ClassReport controller{abi::kComponentControllerClass, "ctl", "", "", "", "", ""};
  struct Case {
    std::vector<inspect::ClassReport> classes;
    std::optional<std::size_t> chosen;
  };
  // The first four cases set position against kind: among equals the later one wins, but an
  // instrument at 0 beats an effect at 1. "Instrument" counts anywhere in the subcategories, as in
  // "Fx|Instrument". The last case shows that a category with a trailing space is not an audio
  // module.
  const Case cases[] = {
      {{audio("fx", "Fx"), audio("synth", "Instrument|Synth"), controller}, 1},
      {{audio("a", "Instrument"), audio("b", "Instrument|Sampler")}, 1},
      {{audio("a", "Fx"), audio("b", "Fx|Delay")}, 1},
      {{audio("synth", "Instrument"), audio("fx", "Fx")}, 0},
      {{audio("both", "Fx|Instrument"), audio("fx", "Fx")}, 0},
      {{controller}, std::nullopt},
      {{}, std::nullopt},
      {{{"Audio Module Class ", "spaced", "Instrument", "", "", "", ""}}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(inspect::choose_class(cases[i].classes), cases[i].chosen);
  }
  // The two numbers are the event inputs and the audio inputs. The subcategory alone is enough;
  // without it, a class passes only with an event input and no audio input, so 1 and 0 pass while
  // 1 and 1 or 0 and 0 do not.
  EXPECT_TRUE(inspect::is_instrument(audio("x", "Fx|Instrument"), 0, 2));
  EXPECT_TRUE(inspect::is_instrument(audio("x", "Fx"), 1, 0));
  EXPECT_FALSE(inspect::is_instrument(audio("x", "Fx"), 1, 1));
  EXPECT_FALSE(inspect::is_instrument(audio("x", "Fx"), 0, 0));
}

// Each plug-in fails at one stage of creation, and the journal shows how far the sequence got and
// whether it was undone.
TEST(Vst3Create, MisbehavingPluginsFailWithTheirTextAndLeaveNothingBehind) {
  struct Case {
    std::string plugin;
    std::string error;
    int terminates;  // of the component: only one that initialised is terminated
  };
  // The rows follow the order of creation. The first six fail before the component is initialised
  // and expect no terminate; from the missing IAudioProcessor on it has been initialised, so
  // exactly one is due.
  const Case cases[] = {
      {"test3-no-factory", "это не VST3-модуль (нет GetPluginFactory)", 0},
      {"test3-null-factory", "GetPluginFactory вернул null", 0},
      {"test3-entry-false", std::string(abi::kModuleEntryName) + " вернул ошибку", 0},
      {"test3-controller-only", "в модуле нет аудиокомпонента", 0},
      {"test3-create-fails", "не удалось создать компонент «Odd 3»", 0},
      {"test3-init-fails", "компонент «Odd 3» не инициализировался", 0},
      {"test3-no-processor", "компонент не поддерживает IAudioProcessor", 1},
      {"test3-no-32bit", "плагин не умеет 32-битную обработку", 1},
      {"test3-setup-refused", "плагин отклонил setupProcessing (48000 Гц)", 1},
      {"test3-activate-refused", "плагин не активировался", 1},
      {"test3-huge-channels", "«Odd 3»: слишком много каналов (2 входов, 2000000000 выходов)", 1},
      {"test3-huge-buses", "«Odd 3»: слишком много каналов (1 входов, 2147483647 выходов)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    PluginJournal journal(c.plugin);
    ASSERT_TRUE(journal.ok());
    auto loaded = create(bundle(c.plugin), 48000.0, fresh_transport());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().chain(), c.error);
    // The failed result is still in scope here and holds only the error, so create() itself must
    // already have released everything.
    EXPECT_EQ(journal->components_alive, 0);
    EXPECT_EQ(journal->controllers_alive, 0);
    EXPECT_EQ(journal->component_terminates, c.terminates);
    EXPECT_EQ(journal->module_entries, 1);
    // The exit function pairs with a successful entry: a module whose entry reported failure gets
    // no exit call, while one that fails at any later stage gets exactly one.
    EXPECT_EQ(journal->module_exits, c.plugin == "test3-entry-false" ? 0 : 1);
  }
  // A fractional rate keeps its fraction in the message, whereas 48000 above is printed without
  // one.
  PluginJournal journal("test3-setup-refused");
  auto odd_rate = create(bundle("test3-setup-refused"), 44100.5, fresh_transport());
  ASSERT_FALSE(odd_rate.ok());
  EXPECT_EQ(odd_rate.error().chain(), "плагин отклонил setupProcessing (44100.5 Гц)");
}

TEST(Vst3Create, AnInstrumentWithASeparateController) {
  PluginJournal journal("test-synth3");
  // The block size is a global that create() reads, and the 256 shows up again in the setup
  // checked below. It is restored before the first assertion, because a failing ASSERT leaves the
  // test at once and would pass the small size on to later tests.
  engine::plugin::BLOCK_SIZE = 256;
  auto loaded = create(bundle("test-synth3"), 44100.0, fresh_transport());
  engine::plugin::BLOCK_SIZE = engine::plugin::MAX_BLOCK_SIZE;
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_TRUE(loaded->instrument);
  EXPECT_EQ(loaded->bus_names, (std::vector<std::string>{"Main", "Aux"}));
  EXPECT_EQ(loaded->processor->output_buses(), 2u);
  EXPECT_EQ(loaded->processor->tail_samples(), 4800u);
  EXPECT_EQ(loaded->instance->name(), "Test Synth 3");
  EXPECT_EQ(loaded->instance->vendor(), "Kelvane Tests");
  EXPECT_EQ(loaded->instance->format(), "VST3");
  EXPECT_TRUE(loaded->instance->has_editor());

  // The journal outlives the instance, so this reference still serves for the teardown counts
  // after loaded is dropped.
  const auto& j = journal.get();
  EXPECT_EQ(j.host_context_set, 1);
  EXPECT_EQ(j.host_context_is_app, 1);
  EXPECT_STREQ(j.host_name, "Kelvane");
  EXPECT_EQ(j.component_inits, 1);
  EXPECT_EQ(j.controller_inits, 1);
  // Both connection points joined; each side's greeting came through a host-made message.
  EXPECT_EQ(j.connects, 2);
  EXPECT_EQ(j.component_messages, 1);
  EXPECT_EQ(j.controller_messages, 1);
  EXPECT_STREQ(j.last_message_text, "hi there");
  EXPECT_EQ(j.last_message_binary, 5);
  // The component's state went to the controller.
  EXPECT_EQ(j.controller_component_state, 1);
  EXPECT_EQ(j.last_component_state_size, 4 + 4 * 8);
  EXPECT_EQ(j.handler_set, 1);
  EXPECT_EQ(j.arrangement_inputs, 0);
  EXPECT_EQ(j.arrangement_outputs, 2);
  // Both audio outputs are switched on first, then the event input. Adding 0 turns the constants
  // into plain ints, so that both arrays deduce the same element type.
  ASSERT_EQ(j.activations, 3);
  EXPECT_EQ((std::array{j.activated[0].type, j.activated[0].dir, j.activated[0].index, j.activated[0].state}),
            (std::array{abi::kAudio + 0, abi::kOutput + 0, 0, 1}));
  EXPECT_EQ(j.activated[1].index, 1);
  EXPECT_EQ(j.activated[1].state, 1);
  EXPECT_EQ((std::array{j.activated[2].type, j.activated[2].dir, j.activated[2].state}),
            (std::array{abi::kEvent + 0, abi::kInput + 0, 1}));
  EXPECT_EQ(j.setup.process_mode, abi::kRealtime);
  EXPECT_EQ(j.setup.symbolic_sample_size, abi::kSample32);
  EXPECT_EQ(j.setup.max_samples_per_block, 256);
  EXPECT_EQ(j.setup.sample_rate, 44100.0);
  EXPECT_EQ(j.set_active_true, 1);
  EXPECT_EQ(j.processing_on, 1);

  // MIDI controllers: CC 7, CC 10 and pitch bend through the mapping, program change through the unit.
  auto& instance = *loaded->instance;
  // The first, a middle and the last channel stand for all sixteen. Beyond the 128 control
  // changes, 129 is pitch bend and 130 is program change; CC 1 and 128 have no mapping in this
  // plug-in and are refused.
  for (std::uint8_t channel : {0, 9, 15}) {
    EXPECT_TRUE(instance.accepts_controller(channel, 7));
    EXPECT_TRUE(instance.accepts_controller(channel, 10));
    EXPECT_TRUE(instance.accepts_controller(channel, 129));
    EXPECT_TRUE(instance.accepts_controller(channel, 130));
    EXPECT_FALSE(instance.accepts_controller(channel, 1));
    EXPECT_FALSE(instance.accepts_controller(channel, 128));
  }
  // One past the last controller and one past the last channel must be refused and not looked up.
  EXPECT_FALSE(instance.accepts_controller(0, 131));
  EXPECT_FALSE(instance.accepts_controller(16, 7));

  loaded = common::Error("dropped");  // instance and processor go; the last of them tears down
  // Every step of the setup is undone once, and the two disconnects are one for each side. The
  // instance reference taken above dangles from here on.
  EXPECT_EQ(j.processing_off, 1);
  EXPECT_EQ(j.set_active_false, 1);
  EXPECT_EQ(j.disconnects, 2);
  EXPECT_EQ(j.handler_cleared, 1);
  EXPECT_EQ(j.controller_terminates, 1);
  EXPECT_EQ(j.component_terminates, 1);
  EXPECT_EQ(j.components_alive, 0);
  EXPECT_EQ(j.controllers_alive, 0);
  EXPECT_EQ(j.module_exits, 1);
}

// Dropping the instance alone must not end the component, because the processor may still be
// playing it. Only the second reset brings the terminate and the module's exit.
TEST(Vst3Create, TheSharedStateGoesWithTheLastOfInstanceAndProcessor) {
  PluginJournal journal("test-synth3");
  auto loaded = create(bundle("test-synth3"), 48000.0, fresh_transport());
  ASSERT_TRUE(loaded.ok());
  loaded->instance.reset();
  EXPECT_EQ(journal->component_terminates, 0);
  loaded->processor.reset();
  EXPECT_EQ(journal->component_terminates, 1);
  EXPECT_EQ(journal->module_exits, 1);
}

TEST(Vst3Create, ASingleClassEffectIsItsOwnController) {
  PluginJournal journal("test-gain3");
  auto loaded = create(bundle("test-gain3"), 48000.0, fresh_transport());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_FALSE(loaded->instrument);
  EXPECT_EQ(loaded->bus_names, (std::vector<std::string>{"Main Out"}));
  EXPECT_EQ(loaded->instance->vendor(), "Kelvane Tests");  // a version-2 factory without class vendor
  EXPECT_TRUE(loaded->instance->has_editor());
  EXPECT_EQ(loaded->instance->latency(), 64u);
  const auto& j = journal.get();
  // Component and controller are one object, so there is nothing to connect and no state to hand
  // over, yet the component handler is still set.
  EXPECT_EQ(j.connects, 0);
  EXPECT_EQ(j.controller_component_state, 0);
  EXPECT_EQ(j.handler_set, 1);
  // The side chain is not the main input: it stays off.
  ASSERT_EQ(j.activations, 3);
  // Input 0 is switched on, and input 1 gets an explicit call with state 0 instead of no call.
  EXPECT_EQ((std::array{j.activated[1].dir, j.activated[1].index, j.activated[1].state}),
            (std::array{abi::kInput + 0, 0, 1}));
  EXPECT_EQ((std::array{j.activated[2].dir, j.activated[2].index, j.activated[2].state}),
            (std::array{abi::kInput + 0, 1, 0}));
  for (std::uint16_t cc : {0, 7, 129, 130}) EXPECT_FALSE(loaded->instance->accepts_controller(0, cc));
  // has_editor() was true above, yet opening fails: it does not promise a view, so callers have to
  // handle the error.
  auto opened = loaded->instance->open_editor(1234);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().chain(), "плагин не дал окно редактора");
  loaded = common::Error("dropped");
  EXPECT_EQ(j.handler_cleared, 1);
  EXPECT_EQ(j.component_terminates, 1);  // once: it is not terminated again as a controller
  EXPECT_EQ(j.components_alive, 0);
}

// Covers the awkward shapes: many buses, a bus without a name, a refused arrangement, a long
// latency and an endless tail. None of them may make create() fail.
TEST(Vst3Create, BusesAsRealPluginsHaveThem) {
  PluginJournal journal("test-shapes3");
  auto loaded = create(bundle("test-shapes3"), 48000.0, fresh_transport());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  // No "Instrument" in its subcategories, but an event input and no audio input.
  EXPECT_TRUE(loaded->instrument);
  // The unnamed bus keeps its place as an empty string, so a name's index stays the bus index.
  EXPECT_EQ(loaded->bus_names, (std::vector<std::string>{"Main", "Out 3/4", "Mono", "CV", ""}));
  EXPECT_EQ(loaded->instance->latency(), 48000u);
  EXPECT_EQ(loaded->processor->tail_samples(), engine::plugin::TAIL_FOREVER);
  EXPECT_EQ(journal->arrangement_calls, 1);  // refused: it keeps its own
  // The controller has no connection point: nothing is connected, the state still goes over.
  EXPECT_EQ(journal->controller_component_state, 1);
  // Thousands of hidden parameters for the mapping: every control change on every channel is taken.
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    // Controllers 0 and 127 are the two ends of the control change range, while pitch bend, just
    // outside it, is not mapped.
    EXPECT_TRUE(loaded->instance->accepts_controller(channel, 0));
    EXPECT_TRUE(loaded->instance->accepts_controller(channel, 127));
    EXPECT_FALSE(loaded->instance->accepts_controller(channel, 129));
  }
  // Mapping is decided per channel: channel pressure is taken on channel 0 and refused on channel
  // 1.
  EXPECT_TRUE(loaded->instance->accepts_controller(0, 128));
  EXPECT_FALSE(loaded->instance->accepts_controller(1, 128));
}

// A controller is optional: when its initialisation fails, creation goes on and the component
// alone must still play and save.
TEST(Vst3Create, AControllerThatFailsLeavesAPlayingInstanceWithoutEditor) {
  PluginJournal journal("test3-controller-init-fails");
  auto loaded = create(bundle("test3-controller-init-fails"), 48000.0, fresh_transport());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_FALSE(loaded->instance->has_editor());
  EXPECT_EQ(journal->controller_inits, 1);
  EXPECT_EQ(journal->controllers_alive, 0);  // released at once
  // The mapping comes from the controller, so without one no control change is accepted.
  EXPECT_FALSE(loaded->instance->accepts_controller(0, 7));
  // One call reaching the plug-in proves that processing was switched on despite the failure.
  loaded->processor->process({}, 64, std::nullopt);
  EXPECT_EQ(journal->process_calls, 1);
  const auto state = loaded->instance->save_state();
  ASSERT_TRUE(state.ok());
  // Saving succeeds with the controller's part left empty, so an absent controller is not an
  // error.
  EXPECT_TRUE(state->controller.empty());
  auto opened = loaded->instance->open_editor(1);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().chain(), "плагин не дал окно редактора");
}

}  // namespace
}  // namespace vst3host::instance
