// The side panel as drawn: its chips, buttons and colours found in the draw list, and clicks through the toolkit
// reaching the style player's ring.

#include <variant>

#include <gtest/gtest.h>

#include "engine/queue.h"
#include "style-editor/view/tests/view_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using namespace testing;
using style_engine::learn::Action;
namespace st = style_engine::to_player;
namespace colour = view::colour;

// The rig pads its window by 16 on each side, so 330 leaves the 298 from which the widths expected
// below are worked out.
const ImVec2 kPanel(330.0f, 1100.0f);

class SidePanel : public ::testing::Test {
 protected:
  // The transposition is global and outlives the fixture. It is cleared before each test so that
  // the test starts from 0, and again after it so that a shift does not leak into other tests.
  void SetUp() override { midi::TRANSPOSE.store(0); }
  void TearDown() override { midi::TRANSPOSE.store(0); }
  // Each call refills the same window list, so a reference from an earlier draw shows the newest
  // frame. The shapes taken from it are copies and stay usable.
  const ImDrawList& draw(ImVec2 mouse = ImVec2(-1, -1), bool button = false) {
    return rig.frame([&] { rig.editor.panel(); }, mouse, button);
  }
  void click(ImVec2 at) {
    rig.click([&] { rig.editor.panel(); }, at);
  }
  // The 34-high section chips, in order: Intro, A, B, C, D, Fill, Break, End; lit, plain or disabled.
  std::vector<Shape> section_chips(const ImDrawList& list) {
    std::vector<Shape> chips;
    // Searching colour by colour puts the lit chips ahead of the plain ones, whatever their place
    // on the panel.
    for (const auto fill : {colour::accent, colour::control_fill})
      for (const auto& s : shapes_of(list, fill, 34.0f)) chips.push_back(s);
    // Sorting restores reading order: by row, then from left to right. Tops within one pixel count
    // as the same row, so a small difference between a lit and a plain chip does not split it.
    // With B lit, B is found first but ends at index 2, after Intro and A.
    std::sort(chips.begin(), chips.end(), [](const Shape& a, const Shape& b) {
      return a.min.y + 1.0f < b.min.y || (std::abs(a.min.y - b.min.y) <= 1.0f && a.min.x < b.min.x);
    });
    return chips;
  }

  ViewRig rig{kPanel};
};

TEST_F(SidePanel, WithoutAStyleOrPlayerNothingPlayableIsEnabled) {
  const ImDrawList& list = draw();
  EXPECT_TRUE(section_chips(list).empty()) << "the sections card says there is no style";
  EXPECT_TRUE(shapes_of(list, colour::teal, 36.0f).empty()) << "start is disabled";
  // A disabled start button is painted like a plain control, so it is found under the control
  // colour at the same height of 36.
  const auto flat = shapes_of(list, colour::control_fill, 36.0f);
  ASSERT_GE(flat.size(), 1u) << "the disabled start button and the sync chip";
  // Controls are (298 - 24 - 16) / 3 wide, rounded down.
  EXPECT_NEAR(flat[0].width(), 86.0f, 0.6f);
  // Cards: filled and bordered, 298 wide.
  const auto cards = shapes_of(list, colour::window_fill);
  ASSERT_EQ(cards.size(), 6u);
  for (const auto& card : cards) EXPECT_NEAR(card.width(), 298.0f, 0.6f);
}

TEST_F(SidePanel, TheQuestionBeforeUnsavedWorkIsDroppedStandsInTheStyleCard) {
  auto& editor = rig.editor;
  editor.set_doc(StyleDoc::created(one_main()));
  // Applying a new section length is what makes the style modified; without it there would be no
  // unsaved work to ask about.
  editor.section = 2;
  editor.length_edit = 2;
  editor.apply_section_length();
  ASSERT_TRUE(editor.style_unsaved());
  // A copy, since the document's own style is compared with it after the cancel.
  const sty_format::Style edited = editor.doc->style;
  editor.pending_replace = Replacement{};  // as "Открыть…" leaves it for a file, or "Создать" for a new style

  const ImDrawList& list = draw();
  // Shapes come in drawing order, and the style card is the first card drawn.
  const Shape card = shapes_of(list, colour::window_fill).front();
  std::vector<ImVec2> text;
  for (const auto& v : list.VtxBuffer)
    if (v.col == IM_COL32(240, 190, 90, 255)) text.push_back(v.pos);
  ASSERT_FALSE(text.empty()) << "no question";
  for (const auto& p : text) {
    // The margin is 12 pixels; half a pixel is allowed for glyph edges.
    EXPECT_GE(p.x, card.min.x + 11.5f) << "inside the card's margin";
    EXPECT_LE(p.x, card.max.x - 11.5f);
    EXPECT_LT(p.y, card.max.y);
  }
  // Its buttons below the wrapped text, inside the card: "Отбросить", then "Отмена".
  std::vector<Shape> buttons;
  // The last vertex of the text belongs to its last line, so a button starting below it is clear
  // of the whole question. The card's lower edge keeps out the controls of the cards further down.
  for (const auto& b : shapes_of(list, colour::control_fill))
    if (b.min.y > text.back().y && b.max.y < card.max.y) buttons.push_back(b);
  ASSERT_EQ(buttons.size(), 2u);
  // The second button in drawing order cancels: the question goes away and the edited style stays
  // as it was.
  click(buttons[1].centre());
  EXPECT_FALSE(editor.pending_replace) << "«Отмена»";
  EXPECT_EQ(editor.doc->style, edited);
}

TEST_F(SidePanel, EightSectionChipsLitByTheMainVariationWhileStopped) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  rig.attach();
  const ImDrawList& list = draw();
  const auto chips = section_chips(list);
  ASSERT_EQ(chips.size(), 8u);
  for (const auto& chip : chips) EXPECT_NEAR(chip.width(), 64.0f, 0.6f) << "(298 - 24 - 18) / 4";
  // Four chips fit in a row, so index 4 is the one right under index 0, and the distance between
  // them is the gap between the rows.
  EXPECT_NEAR(chips[4].min.y - chips[0].max.y, 6.0f, 0.6f);
  const auto lit = shapes_of(list, colour::accent, 34.0f);
  ASSERT_EQ(lit.size(), 1u);
  EXPECT_NEAR(lit[0].min.x, chips[1].min.x, 0.6f) << "main A lights while stopped";
  // The halo is the same colour at a low opacity. Opacity is part of the packed colour, so it has
  // to match too.
  EXPECT_FALSE(shapes_of(list, colour::halo.alpha(18)).empty()) << "a lit chip has its halo";
  EXPECT_EQ(shapes_of(list, colour::teal, 36.0f).size(), 1u) << "start is enabled";
}

TEST_F(SidePanel, ClickingAChipAndStartReachThePlayer) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  rig.attach();
  // These places are used to the end of the test: the chips change colour as the state changes,
  // but do not move.
  const auto chips = section_chips(draw());
  ASSERT_EQ(chips.size(), 8u);
  click(chips[2].centre());  // B
  const auto main_b = rig.editor.section_map->main[1];
  ASSERT_TRUE(main_b);
  // The click has two effects, checked apart: the editor remembers the section to play, and the
  // player is sent the action.
  EXPECT_EQ(rig.editor.play_section, *main_b);
  // Attaching puts messages of its own in the ring, so only the actions are picked out. Draining
  // also empties it for the next count.
  auto acts = messages_of<st::Act>(rig.drain().style);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].action, Action::Main(1));

  // Drawn again for the button's place; the section click has not started playback, so it is still
  // teal.
  const auto start = shapes_of(draw(), colour::teal, 36.0f);
  ASSERT_EQ(start.size(), 1u);
  click(start[0].centre());
  acts = messages_of<st::Act>(rig.drain().style);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].action, Action::StartStop());

  // Playing: the start button turns violet, and the pending section's chip is queued (teal border).
  rig.style_rings.status->playing = true;
  // The section playing and the one pending are swapped against the order in the row, B now and A
  // next, so the queued mark cannot be mistaken for the current one.
  rig.style_rings.status->section = std::uint32_t(*main_b);
  rig.style_rings.status->pending = *rig.editor.section_map->main[0];
  const ImDrawList& list = draw();
  EXPECT_EQ(shapes_of(list, colour::accent, 36.0f).size(), 1u);
  // Teal now only outlines the queued chip.
  const auto teal = shapes_of(list, colour::teal);
  ASSERT_EQ(teal.size(), 1u);
  EXPECT_NEAR(teal[0].centre().x, chips[1].centre().x, 0.6f) << "main A is queued";
  // The outline is found as a shape too, since its stroke is a run of vertices of one colour. The
  // stroke's thickness and smoothing make its bounds differ a little from the chip's, hence the
  // wider tolerance.
  EXPECT_NEAR(teal[0].width(), chips[1].width(), 2.5f) << "a 1-pixel border around it";
}

TEST_F(SidePanel, TempoAndTransposerButtons) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  rig.attach();
  // Clears what attaching sent, so that exactly one tempo message can be expected after the click.
  rig.drain();
  // The 40 × 26 buttons: tempo −, +, transposer −, +.
  auto buttons = shapes_of(draw(), colour::control_fill, 26.0f);
  ASSERT_EQ(buttons.size(), 4u);
  const double tempo = rig.editor.style_tempo;
  click(buttons[1].centre());
  // The button rounds before it steps: from 120.4 it goes to 121, not 121.4. The player gets the
  // same value.
  EXPECT_EQ(rig.editor.style_tempo, std::round(tempo) + 1.0);
  const auto tempos = messages_of<st::Tempo>(rig.drain().style);
  ASSERT_EQ(tempos.size(), 1u);
  EXPECT_EQ(tempos[0].bpm, std::round(tempo) + 1.0);

  click(buttons[2].centre());
  EXPECT_EQ(midi::TRANSPOSE.load(), -1);
  EXPECT_EQ(rig.editor.messages.back(), "Транспозер: -1");

  // At −12 the − chip is disabled: a click changes nothing.
  midi::TRANSPOSE.store(-12);
  // No frame is needed in between: click draws three of its own, and the first already shows the
  // limit before the button goes down.
  click(buttons[2].centre());
  EXPECT_EQ(midi::TRANSPOSE.load(), -12);
}

TEST_F(SidePanel, DraggingTheTempoUpRaisesItAndADoubleClickTakesTheStylesOwn) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  rig.attach();
  const double own = rig.editor.style_tempo;
  const auto buttons = shapes_of(draw(), colour::control_fill, 26.0f);
  ASSERT_EQ(buttons.size(), 4u);
  // The value sits above the unit line and the − / + row, centred over them.
  const ImVec2 value((buttons[0].min.x + buttons[1].max.x) / 2.0f, buttons[0].min.y - 45.0f);
  // The pointer rests on the value for one frame before the press, so that the press starts on a
  // hovered item.
  draw(value, false);
  draw(value, true);
  for (int step = 1; step <= 4; ++step) draw(ImVec2(value.x, value.y - 10.0f * float(step)), true);
  draw(ImVec2(value.x, value.y - 40.0f), false);
  EXPECT_DOUBLE_EQ(rig.editor.style_tempo, own + 10.0) << "40 pixels up, 0.25 BPM each";
  // The editor keeps the fraction while the player gets a whole number: from 120.4 the drag gives
  // 130.4 and sends 130.
  EXPECT_EQ(messages_of<st::Tempo>(rig.drain().style).back().bpm, std::round(own + 10.0));

  // Five frames make the double click: hover, press, release, press, release, all at one point so
  // that no drag comes of it.
  for (bool button : {false, true, false, true, false}) draw(value, button);
  EXPECT_EQ(rig.editor.style_tempo, std::round(own));
}

TEST_F(SidePanel, AutoFillAndTheRightHandChangeSettingsWithoutAPlayer) {
  const bool auto_fill = rig.editor.settings.input.auto_fill;
  // Auto fill is lit soft while on: its fill is the halo colour at opacity 46.
  const ImDrawList& list = draw();
  const auto soft = shapes_of(list, colour::halo.alpha(46), 36.0f);
  const auto plain = shapes_of(list, colour::control_fill, 36.0f);
  // Start, sync and auto fill are the three controls 36 high. Auto fill moves between the two
  // lists with its setting, so only their sum is fixed.
  ASSERT_EQ(soft.size() + plain.size(), 3u);
  // Auto fill is drawn last of the three, so it is the last shape of whichever list holds it.
  const Shape fill_chip = auto_fill ? soft.back() : plain.back();
  click(fill_chip.centre());
  EXPECT_EQ(rig.editor.settings.input.auto_fill, !auto_fill);
  EXPECT_EQ(SettingsFile(rig.folder() / "styles.json").load().input.auto_fill, !auto_fill);

  // The right-hand row: "Плагины" lit (soft), "Yamaha к1" plain, 24 high.
  const auto lit = shapes_of(draw(), colour::halo.alpha(46), 24.0f);
  const auto off = shapes_of(draw(), colour::control_fill, 24.0f);
  ASSERT_EQ(lit.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_NEAR(lit[0].width(), 78.0f, 0.6f);
  EXPECT_NEAR(off[0].width(), 86.0f, 0.6f);
  click(off[0].centre());
  EXPECT_EQ(rig.editor.settings.midi_out.melody, 1);
  EXPECT_EQ(rig.editor.messages.back(), "Правая рука: на MIDI-выход, канал 1");
}

}  // namespace
}  // namespace style_editor
