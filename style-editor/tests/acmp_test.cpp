// One ACMP state: switched by the page's button, a PC key or a learned MIDI trigger, in any order, the style player,
// the status the button and the keyboard's split read, the settings and "styles.json" agree. The editor is driven
// with a real player in a band, the trigger played into the band as a pedal sends it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-editor/tests/editor_rig.h"

namespace style_editor {
namespace {

using testing::EditorRig;
using style_engine::learn::Action;

enum class AcmpStep {
  Click,    // the ACMP button
  PcKey,    // its PC key
  Learned,  // the sustain pedal bound to ACMP, pressed and lifted
  // The pedal, and the button clicked before the editor's frame heard of the player's switch.
  LearnedThenClickUnheard,
  // The pedal, and the split point changed before the editor's frame heard of the player's switch.
  LearnedThenSplitUnheard,
  // The pedal twice before the editor's frame.
  LearnedTwiceUnheard,
};

const char* step_name(AcmpStep step) {
  switch (step) {
    case AcmpStep::Click: return "click";
    case AcmpStep::PcKey: return "PC key";
    case AcmpStep::Learned: return "learned";
    case AcmpStep::LearnedThenClickUnheard: return "learned, then a click before the frame";
    case AcmpStep::LearnedThenSplitUnheard: return "learned, then the split before the frame";
    case AcmpStep::LearnedTwiceUnheard: return "learned twice before the frame";
  }
  return "?";
}

// The editor with a new style open, attached to a band's player, ACMP on, the sustain bound to ACMP and "A" its PC
// key.
class AcmpRig : public EditorRig {
 public:
  AcmpRig() {
    editor.settings.midi["acmp"] = {TriggerConfig::Type::Cc, 1, 64};
    editor.settings.keys["acmp"] = "A";
    editor.save_settings();
    editor.set_doc(StyleDoc::created(testing::one_main()));
    band = editor.attach(style_rings, song_rings);  // what it sends is left for the player
    settle();
  }

  void take(AcmpStep step) {
    switch (step) {
      case AcmpStep::Click: editor.send_action(Action::Acmp()); break;
      case AcmpStep::PcKey: settle({{{platform::Key::A, {}, false}}, false, false}); break;
      case AcmpStep::Learned: pedal(); break;
      case AcmpStep::LearnedThenClickUnheard:
        pedal();
        editor.send_action(Action::Acmp());
        break;
      case AcmpStep::LearnedThenSplitUnheard: {
        pedal();
        const InputConfig before = editor.settings.input;
        editor.settings.input.split = std::uint8_t(before.split + 1);
        editor.input_changed(before);
        break;
      }
      case AcmpStep::LearnedTwiceUnheard:
        pedal();
        pedal();
        break;
    }
    settle();
  }

  bool saved() const { return SettingsFile(folder() / "styles.json").load().input.acmp; }

 private:
  // A block of the band (the player takes what was sent, and acts on the triggers played), then the editor's frame.
  void settle(platform::FrameInput input = {}) {
    render();
    editor.handle_keys(input);
  }
  void render() {
    auto silent = [](std::size_t, engine::event::BlockEvent) {};
    band->render(256, 48000.0, silent);
  }
  // The pedal pressed and lifted, and the block that acts on it.
  void pedal() {
    play(continuous_sustain());
    render();
  }
};

TEST(OneAcmp, ThePlayerTheButtonAndTheSavedSettingAgreeWhicheverWayItIsSwitched) {
  struct Case {
    std::vector<AcmpStep> steps;
    std::vector<bool> states;  // after each step, from on
  };
  using enum AcmpStep;
  const Case cases[] = {
      {{Click, Click}, {false, true}},
      {{PcKey, PcKey}, {false, true}},
      {{Learned}, {false}},
      {{Learned, Learned}, {false, true}},
      {{Learned, Click}, {false, true}},
      {{Click, Learned}, {false, true}},
      {{PcKey, Learned, Click, Learned}, {false, true, false, true}},
      {{Learned, PcKey, Learned}, {false, true, false}},
      // The click went out before the editor heard of the pedal: the pedal's switch stands, the click with it.
      {{LearnedThenClickUnheard, Click}, {false, true}},
      // Another input setting sent then carries no ACMP state older than the player's.
      {{LearnedThenSplitUnheard, Learned}, {false, true}},
      {{LearnedTwiceUnheard, Learned}, {true, false}},
  };
  for (const Case& c : cases) {
    AcmpRig rig;
    ASSERT_TRUE(rig.band->style().acmp());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::string trace;
      for (std::size_t j = 0; j <= i; ++j) trace += std::string(j > 0 ? ", " : "") + step_name(c.steps[j]);
      SCOPED_TRACE(trace);
      rig.take(c.steps[i]);
      const bool expected = c.states[i];
      EXPECT_EQ(rig.band->style().acmp(), expected) << "the player";
      EXPECT_EQ(rig.style_rings.status->accompaniment.load(), expected) << "the status the button and the split read";
      EXPECT_EQ(rig.editor.snapshot().acmp, expected) << "the button";
      EXPECT_EQ(rig.editor.settings.input.acmp, expected) << "the setting";
      EXPECT_EQ(rig.saved(), expected) << "styles.json";
    }
  }
}

}  // namespace
}  // namespace style_editor
