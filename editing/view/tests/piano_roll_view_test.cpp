// The piano roll in the toolkit without a window: the user's clicks, drags and Ctrl + wheel through the toolkit's
// real input path, and what its draw lists hold.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "editing/roll_geometry.h"
#include "editing/roll_paint.h"
#include "editing/tests/roll_fixture.h"
#include "editing/view/piano_roll.h"
#include "editing/view/tests/kit_rig.h"
#include "tests/support/geometry.h"

namespace style_editor::piano {
namespace {

using kelvane::testing::kDrawnTolerance;

using style_editor::testing::Input;
using style_editor::testing::KitRig;

using piano::testing::kPpq;
using piano::testing::note;

// A roll over notes drawn at the window's cursor, its last edit kept.
struct Roll {
  explicit Roll(std::vector<Note> notes, std::uint64_t total = 4 * 7680) : notes(std::move(notes)), total(total) {}

  RollInput input() const { return testing::roll_input(notes, total, playhead); }
  std::function<void()> draw() {
    return [this] {
      const auto result = show(roll, input());
      if (result) edit = result;
    };
  }
  // The roll's scroll area as it was drawn: its content's top left corner on the screen.
  static ImVec2 origin() {
    const ImGuiWindow* area = KitRig::child("##area");
    return area ? ImVec2(area->Pos.x - area->Scroll.x, area->Pos.y - area->Scroll.y) : ImVec2(0.0f, 0.0f);
  }
  ImVec2 at(double tick, std::uint8_t key) const {
    const ImVec2 o = origin();
    return ImVec2(o.x + 44.0f + float(tick * roll.px_per_quarter / kPpq), o.y + (127 - key + 0.5f) * roll.key_height);
  }

  PianoRoll roll{100.0f, 9.0f, 320.0f};
  std::vector<Note> notes;
  std::uint64_t total;
  std::optional<std::uint64_t> playhead;
  std::optional<RollEdit> edit;
};

TEST(PianoRollInput, AClickOnEmptyGridAddsANote) {
  KitRig rig;
  Roll r({note(7680, 480, 72)});
  rig.frame(r.draw());
  rig.frame(r.draw());
  rig.click(r.draw(), r.at(1000, 60));
  ASSERT_TRUE(r.edit);
  EXPECT_EQ(r.edit->label, "новая нота");
  ASSERT_EQ(r.edit->notes.size(), 2u);
  EXPECT_EQ(r.edit->notes[1], note(960, 480, 60));
  EXPECT_EQ(r.roll.audition, std::make_pair(std::uint8_t(60), std::uint8_t(100)));
}

TEST(PianoRollInput, DraggingASelectedNoteMovesItBySnappedSteps) {
  KitRig rig;
  Roll r({note(1920, 480, 62), note(5760, 480, 64)});
  rig.frame(r.draw());
  r.roll.selection = {id(r.notes[0]), id(r.notes[1])};
  const ImVec2 from = r.at(2000, 62);
  rig.frame(r.draw(), Input::at(from));
  rig.frame(r.draw(), Input::at(from).down());
  // Right by 40 px (768 ticks) and up one row: the anchor lands on the snap grid at 2880.
  for (float dx : {10.0f, 25.0f, 40.0f}) rig.frame(r.draw(), Input::at(ImVec2(from.x + dx, from.y - 9.0f)).down());
  EXPECT_FALSE(r.edit) << "nothing before the release";
  rig.frame(r.draw(), Input::at(ImVec2(from.x + 40.0f, from.y - 9.0f)));
  ASSERT_TRUE(r.edit);
  EXPECT_EQ(r.edit->label, "переместить ноты");
  EXPECT_EQ(r.edit->notes, (std::vector<Note>{note(2880, 480, 63), note(6720, 480, 65)}));
  EXPECT_EQ(r.roll.selection, (Selection{id(r.edit->notes[0]), id(r.edit->notes[1])}));
}

TEST(PianoRollInput, CtrlWheelZoomsAboutThePointer) {
  KitRig rig;
  Roll r({note(9600, 1920, 60)});
  rig.frame(r.draw());
  rig.frame(r.draw());
  const ImVec2 over = r.at(10000, 60);
  const float scroll_y = KitRig::child("##area")->Scroll.y;
  rig.frame(r.draw(), Input::at(over).with_ctrl());
  rig.frame(r.draw(), Input::at(over).scroll(2.0f).with_ctrl());
  EXPECT_NEAR(r.roll.px_per_quarter, 121.0f, 0.01f) << "1.1 per notch";
  for (int i = 0; i < 2; ++i) rig.frame(r.draw(), Input::at(over).with_ctrl());
  // The note is still under the pointer, and the wheel did not scroll the area.
  const ImVec2 start = r.at(9600, 60), end = r.at(9600 + 1920, 60);
  EXPECT_LT(start.x, over.x);
  EXPECT_GT(end.x, over.x);
  EXPECT_NEAR(r.at(10000, 60).x, over.x, 1.0f);
  EXPECT_NEAR(KitRig::child("##area")->Scroll.y, scroll_y, kDrawnTolerance);
}

TEST(PianoRollInput, TheHandleDragsTheHeight) {
  KitRig rig;
  Roll r({});
  rig.frame(r.draw());
  const ImGuiWindow* lane = KitRig::child("vel");
  ASSERT_NE(lane, nullptr);
  // The handle lies below the lane, across the width.
  const ImVec2 handle(300.0f, lane->Pos.y + lane->Size.y + ImGui::GetStyle().ItemSpacing.y + 4.0f);
  rig.frame(r.draw(), Input::at(handle));
  rig.frame(r.draw(), Input::at(handle).down());
  rig.frame(r.draw(), Input::at(ImVec2(handle.x, handle.y + 100.0f)).down());
  rig.frame(r.draw(), Input::at(ImVec2(handle.x, handle.y + 100.0f)));
  EXPECT_NEAR(r.roll.height, 420.0f, kDrawnTolerance);
}

// The vertices of a colour in a draw list.
std::vector<ImVec2> points(const ImDrawList& list, Colour c) {
  return look::testing::points_of(list, 0, IM_COL32(c.r, c.g, c.b, c.a));
}

const ImDrawList& roll_list() { return *KitRig::child("##area")->DrawList; }

TEST(PianoRollDrawing, OnlyTheNotesInView) {
  KitRig rig;
  std::vector<Note> many;
  for (std::uint64_t i = 0; i < 100'000; ++i) many.push_back(note(i * 480, 240, std::uint8_t(40 + i % 40), 100));
  Roll r(many, 100'000 * 480);
  r.roll.px_per_quarter = 40.0f;
  rig.frame(r.draw());
  rig.frame(r.draw());
  const ImGuiWindow* area = KitRig::child("##area");
  const auto blue = points(roll_list(), Colour{80, 160, 230});
  ASSERT_FALSE(blue.empty());
  for (const auto& p : blue) {
    EXPECT_LE(p.x, area->InnerRect.Max.x + 4.0f);
    EXPECT_GE(p.x, area->InnerRect.Min.x - 4.0f);
  }
  EXPECT_LT(roll_list().VtxBuffer.Size, 100'000) << "a vertex budget far below one shape per note";
}

TEST(PianoRollDrawing, NotesFadeWithVelocityAndThePlayheadIsTwoPixels) {
  KitRig rig;
  Roll r({note(0, 960, 60, 1), note(1920, 960, 62, 127)});
  r.playhead = 3840;
  // Beside the roll a line known to be 2 px wide, in a colour of its own: the toolkit draws both alike.
  const ImU32 reference = IM_COL32(1, 2, 3, 255);
  const auto draw = [&] {
    r.draw()();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(1300.0f, 700.0f), ImVec2(1300.0f, 780.0f), reference, 2.0f);
  };
  rig.frame(draw);
  const ImDrawList& window = rig.frame(draw);
  EXPECT_FALSE(points(roll_list(), Colour{80, 160, 230, 116}).empty()) << "velocity 1";
  EXPECT_FALSE(points(roll_list(), Colour{80, 160, 230, 255}).empty()) << "velocity 127 (and the outlines)";
  const auto green = points(roll_list(), Colour{90, 220, 110});
  ASSERT_FALSE(green.empty());
  const auto b = look::testing::bounds_of(green);
  const auto two = look::testing::bounds_of(look::testing::points_of(window, 0, reference));
  EXPECT_NEAR((b.min.x + b.max.x) / 2.0f, r.at(3840, 60).x, 0.5f);
  EXPECT_NEAR(b.max.x - b.min.x, two.max.x - two.min.x, 0.1f);
}

TEST(PianoRollDrawing, KeyLabels) {
  KitRig rig;
  Roll r({});
  r.roll = PianoRoll(100.0f, 5.0f, 700.0f);  // every row in view
  rig.frame(r.draw());
  rig.frame(r.draw());
  const auto labels = points(roll_list(), Colour{60, 60, 60});
  // Glyphs of the label colour centred in a key's row: four vertices each.
  const auto glyphs_in_row = [&](std::uint8_t key) {
    const float top = r.at(0, key).y - 2.5f;
    int count = 0;
    for (std::size_t i = 0; i + 3 < labels.size(); i += 4) {
      const float centre = (labels[i].y + labels[i + 2].y) / 2.0f;
      if (centre >= top && centre < top + 5.0f) ++count;
    }
    return count;
  };
  EXPECT_EQ(glyphs_in_row(60), 2) << "C3";
  EXPECT_EQ(glyphs_in_row(0), 3) << "C-2";
  EXPECT_EQ(glyphs_in_row(61), 0);
}

}  // namespace
}  // namespace style_editor::piano
