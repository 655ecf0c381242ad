// The Style tab's hosts of the editing kit's views: the step toggle switching style step entry on and off, and the
// roll's audition on the selected part, read back from the players' real rings.

#include <gtest/gtest.h>

#include "editing/stepui.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using testing::EditorRig;
using testing::messages_of;
namespace sp = song_engine::to_player;
namespace st = style_engine::to_player;

class StepToggle : public ::testing::Test, public EditorRig {
 protected:
  void SetUp() override {
    KELVANE_REQUIRE_FIXTURES("styles");
    open_attached("Main A", 2);
  }
};

TEST_F(StepToggle, OnWhileTheStylePlaysStopsItThenStepModeOn) {
  style_rings.status->playing.store(true);
  editor.song.step.emplace();
  editor.style_step_switch(false, 7680);
  const auto sent = drain();
  ASSERT_EQ(sent.style.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<st::Stop>(sent.style[0]));
  const auto modes = messages_of<sp::StepMode>(sent.song);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].on, 1);
  EXPECT_FALSE(editor.song.step) << "the song editor's session is dropped";

  ASSERT_TRUE(editor.style_step);
  const auto& recorder = editor.style_step->recorder;
  EXPECT_TRUE(recorder.limited);
  EXPECT_EQ(recorder.end, 7680u);
  EXPECT_EQ(recorder.cursor, 0u);
  EXPECT_TRUE(recorder.steps.empty());
  EXPECT_EQ(recorder.note_value, 3);
  EXPECT_EQ(recorder.gate, 1);
  EXPECT_FALSE(recorder.dotted || recorder.triplet || recorder.fixed_velocity);
  EXPECT_EQ(recorder.track, source_channel(editor.doc->style, editor.section, 10));
  EXPECT_EQ(editor.step_follow, (stepui::StepTarget{editor.section, 2}));
  EXPECT_TRUE(editor.step_bar_shown);
  EXPECT_EQ(editor.style_step->counter, 0u);
}

TEST_F(StepToggle, OffSendsWhetherTheSongStepsAndStaleClicksDoNothing) {
  editor.style_step_switch(false, 7680);
  EXPECT_TRUE(drain().style.empty()) << "a standing style is not stopped";
  // A click from a frame that still showed "off": the session is open, so nothing happens.
  editor.style_step_switch(false, 7680);
  EXPECT_TRUE(drain().song.empty());
  ASSERT_TRUE(editor.style_step);

  editor.style_step_switch(true, 7680);
  EXPECT_FALSE(editor.style_step);
  auto modes = messages_of<sp::StepMode>(drain().song);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].on, 0);
  editor.style_step_switch(true, 7680);
  EXPECT_TRUE(drain().song.empty()) << "already off";

  // Without a valid section nothing opens.
  editor.section = editor.doc->style.sections.size();
  editor.style_step_switch(false, 7680);
  EXPECT_FALSE(editor.style_step);
  EXPECT_TRUE(drain().song.empty());
}

// The sustain bound to rest, played into the band as a continuous pedal sends it: one rest per press.
TEST_F(StepToggle, AContinuousPedalBoundToRestStepsOncePerPress) {
  editor.settings.song.step.midi["step_rest"] = {TriggerConfig::Type::Cc, 1, 64};
  editor.song.control->send(sp::StepTriggers{stepui::triggers(editor.settings.song.step)});
  editor.style_step_switch(false, 7680);
  ASSERT_TRUE(editor.style_step);
  for (std::size_t press = 1; press <= 2; ++press) {
    play(continuous_sustain());
    editor.step_bar_shown = true;
    platform::FrameInput input;
    editor.handle_keys(input);
    ASSERT_TRUE(editor.style_step);
    const auto& recorder = editor.style_step->recorder;
    ASSERT_EQ(recorder.steps.size(), press);
    EXPECT_TRUE(recorder.steps.back().notes.empty()) << "a rest";
    EXPECT_EQ(recorder.cursor, press * recorder.steps.front().length);
  }
}

TEST_F(StepToggle, RollAuditionSoundsThePartsVoice) {
  struct Case {
    std::uint8_t part;
    const char* mode;
    std::optional<sty_format::edit::Voice> voice;
  };
  // Main A of the fixture: part 0 sets 127/0/0 at its start; part 4's source gets its voice from "SInt" only.
  for (const auto& c : std::vector<Case>{{0, "style", sty_format::edit::Voice{127, 0, 0}},
                                         {0, "off", std::nullopt},
                                         {4, "style", sty_format::edit::Voice{0, 114, 4}}}) {
    editor.part = c.part;
    editor.settings.voice_modes[c.part] = c.mode;
    editor.style_roll.audition = std::make_pair(std::uint8_t(62), std::uint8_t(0));
    editor.roll_audition();
    EXPECT_FALSE(editor.style_roll.audition);
    const auto auditions = messages_of<st::Audition>(drain().style);
    ASSERT_EQ(auditions.size(), 1u) << int(c.part) << c.mode;
    EXPECT_EQ(auditions[0].part, c.part);
    EXPECT_EQ(auditions[0].key, 62);
    EXPECT_EQ(auditions[0].velocity, 1) << "at least 1";
    EXPECT_EQ(auditions[0].length, 20000u);
    EXPECT_EQ(auditions[0].voice, c.voice ? style_engine::PartVoice::of(*c.voice) : style_engine::PartVoice{})
        << int(c.part) << c.mode;
  }
  editor.roll_audition();
  EXPECT_TRUE(drain().style.empty()) << "nothing pending";
}

}  // namespace
}  // namespace style_editor
