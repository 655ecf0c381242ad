// The piano roll's rules without a window: pointer sequences over a roll at PPQ 1920, 100 px per quarter, 9 px key
// rows and a snap of 480 (so 25 px per snap step), its lines, scrolling, zoom and what it paints.

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/piano_roll.h"
#include "editing/roll_frame.h"
#include "editing/roll_geometry.h"
#include "editing/roll_paint.h"
#include "editing/tests/roll_fixture.h"
#include "tests/support/geometry.h"

namespace style_editor::piano {
// The test library finds PrintTo by the namespace of NoteId, so it has to stand outside the
// unnamed namespace. Key and channel are cast to int, since bytes would be printed as characters.
void PrintTo(const NoteId& id, std::ostream* os) {
  *os << "(" << id.tick << ", " << int(id.key) << ", " << int(id.channel) << ")";
}

namespace {

using kelvane::testing::kDrawnTolerance;

using testing::kPpq;
using testing::note;

// The roll unscrolled at the screen's top left, 1440 × 1152 visible: tick t at 44 + t / 19.2, key k from 9 × (127 − k).
const AreaView kArea{{0.0f, 0.0f}, {0.0f, 0.0f, 1440.0f, 1152.0f}};
// The lane right below it.
const AreaView kLane{{0.0f, 1200.0f}, {0.0f, 1200.0f, 1440.0f, 1264.0f}};

// The keyboard takes the first 44 px, and 1920 ticks take 100 px, which is 19.2 ticks per pixel:
// tick 1920 stands at 144.
float x_at(double tick) { return float(44.0 + tick * 100.0 / kPpq); }
// Key 127 is the top row, so higher keys have smaller y. Key 60 has its middle at 9 × 67 + 4.5 =
// 607.5.
float y_at(std::uint8_t key) { return float(9 * (127 - key)) + 4.5f; }  // the row's middle
Point at(double tick, std::uint8_t key) { return {x_at(tick), y_at(key)}; }

// A pointer record, over the area where it is known.
struct Pointer {
  RollPointer record;
  // Without a position the pointer is not over the area, so `hovered` follows from `at`.
  explicit Pointer(std::optional<Point> at = std::nullopt) {
    record.at = at;
    record.hovered = at.has_value();
  }
  // Each of these sets one thing and answers the pointer itself, so that a record can be built in
  // one expression, such as Pointer(p).press().ctrl().
  Pointer& press() { return record.pressed = true, *this; }
  Pointer& started(Point from) { return record.drag_started = from, *this; }
  Pointer& stopped() { return record.drag_stopped = true, *this; }
  Pointer& clicked() { return record.clicked = true, *this; }
  Pointer& secondary() { return record.secondary_clicked = true, *this; }
  Pointer& ctrl(bool held = true) { return record.ctrl = held, *this; }
  Pointer& zoom(float factor) { return record.zoom = factor, *this; }
  operator const RollPointer&() const { return record; }
};

// A roll over notes; frames of pointer records, each answering the roll's edit.
struct Roll {
  // The first frame is behind it: its view is shown.
  explicit Roll(std::vector<Note> notes, std::uint64_t total = 4 * 7680) : notes(std::move(notes)), total(total) {
    // The first frame of a new view scrolls and drops the selection. It is used up here, so that a
    // selection set by a test afterwards is still there in its first own frame.
    start_frame(roll, input());
  }

  RollInput input() const { return testing::roll_input(notes, total, playhead); }
  std::optional<RollEdit> frame(const RollPointer& pointer, const AreaView& area = kArea) {
    // The painting holds the shapes of the latest frame only, so tests can count them.
    painting.clear();
    const auto in = input();
    start_frame(roll, in);
    // The area is told apart by its address: only kLane itself leads to the velocity lane, and a
    // copy of it would be handled as the grid.
    auto out = &area == &kLane ? lane_frame(roll, in, area, pointer, true, painting)
                               : roll_frame(roll, in, area, pointer, true, painting);
    cursor = out.cursor;
    return out.edit;
  }
  // A press, a drag from there and its release at `to`: the edit of the release.
  std::optional<RollEdit> drag(Point from, Point to, bool ctrl = false, const AreaView& area = kArea) {
    // A drag takes three frames: the press at `from`, the start with the pointer already at `to`,
    // and the release there. The edits of the first two frames are dropped, since only the release
    // should make one.
    frame(Pointer(from).press().ctrl(ctrl), area);
    frame(Pointer(to).started(from).ctrl(ctrl), area);
    return frame(Pointer(to).stopped().ctrl(ctrl), area);
  }
  std::optional<RollEdit> click(Point p, bool ctrl = false) {
    // The press and the click come in separate frames: the press sounds a key or note, and the
    // click then selects or adds.
    frame(Pointer(p).press().ctrl(ctrl));
    return frame(Pointer(p).clicked().ctrl(ctrl));
  }

  PianoRoll roll{100.0f, 9.0f, 320.0f};
  std::vector<Note> notes;
  std::uint64_t total;
  std::optional<std::uint64_t> playhead;
  Painting painting;
  Cursor cursor = Cursor::Arrow;
};

TEST(PianoRollPointer, ClickOnEmptyGridAddsASnappedNote) {
  struct Case {
    double tick;
    std::uint8_t key;
    std::optional<std::uint64_t> added;  // the new note's tick
  };
  // The tick is rounded down and not to the nearest step: 479 gives 0, 1000 gives 960 and 30719
  // gives 63 × 480 = 30240. The song ends at 30720, so a click there or later adds nothing.
  for (const auto& c : std::vector<Case>{{1000, 60, 960}, {479, 0, 0}, {30719, 127, 30240}, {30720, 60, std::nullopt},
                                         {40000, 60, std::nullopt}}) {
    Roll r({note(7680, 480, 72)});
    const auto edit = r.click(at(c.tick, c.key));
    if (!c.added) {
      EXPECT_EQ(edit, std::nullopt) << c.tick;
      continue;
    }
    ASSERT_TRUE(edit) << c.tick;
    EXPECT_EQ(edit->label, "новая нота");
    const Note added = note(*c.added, 480, c.key);
    // The new note has the length of one snap step and is appended, even though it starts before
    // the note that was there.
    EXPECT_EQ(edit->notes, (std::vector<Note>{note(7680, 480, 72), added}));
    EXPECT_EQ(r.roll.selection, Selection{id(added)});
    // The added note is heard at once, with the velocity 100 it was given.
    EXPECT_EQ(r.roll.audition, std::make_pair(c.key, std::uint8_t(100)));
  }
}

TEST(PianoRollPointer, ClicksSelectNotes) {
  // Two notes share an identity; the third overlaps the fourth, which is later in the list.
  Roll r({note(0, 480, 60), note(0, 960, 60, 50), note(3840, 960, 64), note(4320, 960, 64)});
  struct Step {
    Point where;
    bool ctrl;
    Selection selected;
  };
  const NoteId shared = id(r.notes[0]), third = id(r.notes[2]), fourth = id(r.notes[3]);
  // A plain click replaces the selection, and a click with Ctrl adds the note or takes it out
  // again. The second click at 4000 with Ctrl therefore removes the third note that the first one
  // added.
  for (const auto& step : std::vector<Step>{{at(200, 60), false, {shared}},
                                            {at(4500, 64), false, {fourth}},  // the later of the overlapping notes
                                            {at(4000, 64), true, {fourth, third}},
                                            {at(4000, 64), true, {fourth}},
                                            {at(100, 60), true, {fourth, shared}},
                                            {at(100, 60), false, {shared}}}) {
    EXPECT_EQ(r.click(step.where, step.ctrl), std::nullopt);
    EXPECT_EQ(r.roll.selection, step.selected) << step.where.x;
  }
  // Notes of one identity are selected together.
  EXPECT_EQ(r.roll.selected(r.notes), (std::vector<Note>{r.notes[0], r.notes[1]}));
  // The two notes at tick 0 have the same tick, key and channel, so they cannot be selected apart,
  // although their lengths and velocities differ.
  EXPECT_EQ(r.roll.without_selection(r.notes), (std::vector<Note>{r.notes[2], r.notes[3]}));
}

TEST(PianoRollPointer, PressesSoundTheKeyOrTheNote) {
  Roll r({note(1920, 480, 62, 77)});
  for (const auto& [where, sounded] : std::vector<std::pair<Point, std::optional<std::pair<int, int>>>>{
           {{20.0f, y_at(48)}, std::pair{48, 100}},  // the keyboard
           {at(2000, 62), std::pair{62, 77}},        // a note
           {at(5000, 62), std::nullopt}}) {          // empty grid
    // The sound of the press before is cleared, so that a press on empty grid is seen to leave
    // none.
    r.roll.audition.reset();
    r.frame(Pointer(where).press());
    if (sounded) {
      EXPECT_EQ(r.roll.audition, std::make_pair(std::uint8_t(sounded->first), std::uint8_t(sounded->second)));
    } else {
      EXPECT_EQ(r.roll.audition, std::nullopt);
    }
  }
  // A click on the keyboard changes no notes; a drag from it starts nothing.
  EXPECT_EQ(r.click({20.0f, y_at(48)}), std::nullopt);
  EXPECT_EQ(r.drag({20.0f, y_at(48)}, at(3000, 50)), std::nullopt);
  EXPECT_TRUE(r.roll.selection.empty());
}

TEST(PianoRollPointer, MovingSelectedNotes) {
  struct Case {
    const char* what;
    double dx;  // ticks
    int rows;   // up
    std::uint64_t anchor, other;
    std::uint8_t anchor_key, other_key;
  };
  // The anchor at 100 is moved by 300 to 400 and snaps to 480; the other note moves by the same
  // 380, from 1000 to 1380. With no sideways movement the anchor still snaps, from 100 to 0, so
  // the other goes to 900. At the borders each note stops by itself: 20 rows up give 80 and 127,
  // and far to the right both stand on the last tick, 30719.
  for (const auto& c : std::vector<Case>{{"the anchor snaps, the others follow", 300, 0, 480, 1380, 60, 120},
                                         {"tick 0 stops them", -5000, 0, 0, 0, 60, 120},
                                         {"the end stops them", 40000, 0, 30719, 30719, 60, 120},
                                         {"keys stop at 127", 0, 20, 0, 900, 80, 127},
                                         {"and at 0", 0, -100, 0, 900, 0, 20}}) {
    Roll r({note(100, 240, 60), note(1000, 240, 120), note(2000, 240, 40)});
    r.roll.selection = {id(r.notes[0]), id(r.notes[1])};
    const Point from = at(150, 60);
    // Ticks are turned into pixels at 100 px per quarter, and rows count upwards while y grows
    // downwards, hence the minus.
    const Point to{from.x + float(c.dx * 100.0 / kPpq), from.y - 9.0f * float(c.rows)};
    const auto edit = r.drag(from, to);
    ASSERT_TRUE(edit) << c.what;
    EXPECT_EQ(edit->label, "переместить ноты");
    EXPECT_EQ(edit->notes[0].tick, c.anchor) << c.what;
    EXPECT_EQ(edit->notes[1].tick, c.other) << c.what;
    EXPECT_EQ(edit->notes[0].key, c.anchor_key) << c.what;
    EXPECT_EQ(edit->notes[1].key, c.other_key) << c.what;
    EXPECT_EQ(edit->notes[2], r.notes[2]) << "an unselected note stays";
    // Tick and key are part of a note's identity, so a move changes it; the selection has to be
    // rewritten with the new identities or it would point at nothing.
    EXPECT_EQ(r.roll.selection, (Selection{id(edit->notes[0]), id(edit->notes[1])})) << "the moved notes stay selected";
  }
}

TEST(PianoRollPointer, DraggingAnUnselectedNoteSelectsIt) {
  Roll r({note(0, 480, 60), note(1920, 480, 62)});
  r.roll.selection = {id(r.notes[0])};
  // A plain drag on an unselected note replaces the selection, so the note at tick 0 stays where
  // it is.
  auto edit = r.drag(at(2000, 62), at(2000 + 1920, 62));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->notes, (std::vector<Note>{note(0, 480, 60), note(3840, 480, 62)}));
  // With Ctrl the note joins the selection: both move.
  Roll ctrl({note(0, 480, 60), note(1920, 480, 62)});
  ctrl.roll.selection = {id(ctrl.notes[0])};
  edit = ctrl.drag(at(2000, 62), at(2000 + 1920, 62), true);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->notes, (std::vector<Note>{note(1920, 480, 60), note(3840, 480, 62)}));
}

TEST(PianoRollPointer, MovingAuditionsEachNewKey) {
  Roll r({note(1920, 480, 60, 90)});
  const Point from = at(2000, 60);
  r.frame(Pointer(from).press());
  r.roll.audition.reset();
  // The drag starts with the pointer still on the anchor's row, so no new key is reached yet.
  r.frame(Pointer(from).started(from));
  EXPECT_EQ(r.roll.audition, std::nullopt) << "the anchor's own key sounded at the press";
  // 18 px up are two rows of 9 px, which makes key 62, heard with the note's own velocity of 90.
  r.frame(Pointer(Point{from.x, from.y - 18.0f}));
  EXPECT_EQ(r.roll.audition, std::make_pair(std::uint8_t(62), std::uint8_t(90)));
  r.roll.audition.reset();
  // 30 px to the right change the tick but not the row, so the key is not sounded again in every
  // frame of the drag.
  r.frame(Pointer(Point{from.x + 30.0f, from.y - 18.0f}));
  EXPECT_EQ(r.roll.audition, std::nullopt) << "the same key again";
}

TEST(PianoRollPointer, ReleasingWhereItStartedChangesNothing) {
  Roll r({note(1920, 480, 60)});
  r.roll.selection = {id(r.notes[0])};
  const Point from = at(2000, 60);
  r.frame(Pointer(from).press());
  r.frame(Pointer(Point{from.x + 40.0f, from.y - 30.0f}).started(from));
  // The pointer went away and came back before the release. What counts is the position at the
  // release, so the frame in between leaves no edit behind.
  EXPECT_EQ(r.frame(Pointer(from).stopped()), std::nullopt);
  EXPECT_EQ(r.roll.selection, Selection{id(r.notes[0])});
  EXPECT_EQ(r.roll.drag, std::nullopt);
}

TEST(PianoRollPointer, ResizingKeepsHalfASnapStep) {
  struct Case {
    double dx;
    std::uint64_t length;
  };
  // The first note is 960 long and its new length snaps to the nearest 480: 960 + 500 = 1460 gives
  // 1440, 960 - 470 = 490 gives 480, and 1210 gives 1440. Below that it stops at 240, half a snap
  // step, and so cannot vanish or turn negative.
  for (const auto& c : std::vector<Case>{{-5000, 240}, {500, 1440}, {-470, 480}, {250, 1440}}) {
    Roll r({note(0, 960, 60), note(1920, 300, 60)});
    r.roll.selection = {id(r.notes[0]), id(r.notes[1])};
    const Point end = at(958, 60);  // 1 px inside the first note's right end
    const auto edit = r.drag(end, {end.x + float(c.dx * 100.0 / kPpq), end.y});
    ASSERT_TRUE(edit) << c.dx;
    EXPECT_EQ(edit->label, "длина нот");
    EXPECT_EQ(edit->notes[0].len, c.length) << c.dx;
    // Only the length changes; the start stays at 0 even when the pointer is dragged far to the
    // left of it.
    EXPECT_EQ(edit->notes[0].tick, 0u);
  }
}

TEST(PianoRollPointer, TheRightEndResizesAndShowsTheCursor) {
  Roll r({note(1920, 1920, 60)});
  struct Case {
    double tick;
    Cursor cursor;
  };
  // The note spans 144..244 px; its right end is the last 6 px, its rectangle widened by 1 px.
  for (const auto& c : std::vector<Case>{{1920 * 1.5, Cursor::Grab}, {1920 * 2 - 100, Cursor::ResizeHorizontal},
                                         {1920 * 2 + 15, Cursor::ResizeHorizontal}, {1920 * 2 + 40, Cursor::Arrow}}) {
    // At 100 px per quarter, tick 3740 is about 5.2 px before the end and so inside the last 6 px.
    // Tick 3855 is 0.8 px past the end and still caught by the widened rectangle, while 3880 is 2
    // px past it and misses.
    r.frame(Pointer(at(c.tick, 60)));
    EXPECT_EQ(r.cursor, c.cursor) << c.tick;
  }
}

TEST(PianoRollPointer, ABoxSelectsTheNotesItTouches) {
  Roll r({note(0, 480, 60), note(1920, 480, 62), note(3840, 480, 70)});
  r.roll.selection = {id(r.notes[2])};
  // The box starts on empty grid, or the press would take hold of a note. It covers ticks 1000 to
  // 2000 and keys 61 to 64, so it touches the second note, which starts at 1920 on key 62, and
  // replaces the old selection.
  EXPECT_EQ(r.drag(at(1000, 64), at(2000, 61)), std::nullopt);
  EXPECT_EQ(r.roll.selection, Selection{id(r.notes[1])});
  // With Ctrl the box from tick 50 to 200 over keys 58 to 61 adds the note on key 60 to the
  // selection.
  EXPECT_EQ(r.drag(at(-50 + 100, 58), at(200, 61), true), std::nullopt);
  EXPECT_EQ(r.roll.selection, (Selection{id(r.notes[0]), id(r.notes[1])})) << "Ctrl adds";
}

TEST(PianoRollPointer, SecondaryClickDeletesTheNote) {
  Roll r({note(0, 480, 60), note(1920, 480, 62)});
  r.roll.selection = {id(r.notes[0]), id(r.notes[1])};
  EXPECT_EQ(r.frame(Pointer(at(3000, 62)).secondary()), std::nullopt) << "empty grid";
  const auto edit = r.frame(Pointer(at(2000, 62)).secondary());
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->label, "удалить ноту");
  // Only the note under the pointer goes, although both are selected, and its identity leaves the
  // selection with it.
  EXPECT_EQ(edit->notes, std::vector<Note>{r.notes[0]});
  EXPECT_EQ(r.roll.selection, Selection{id(r.notes[0])});
}

TEST(PianoRollLane, DraggingAStemSetsTheVelocity) {
  struct Case {
    float dy;
    bool anchor_selected;
    std::uint8_t anchor, other;
  };
  // The lane is 64 px high for 127 steps, so 32 px are 63.5: upwards from 64 that reaches 127, and
  // 16 px down give 32. The other selected note gets the same value and is not shifted by the same
  // amount: 90 becomes 32 as well. The lowest value is 1, because a MIDI note-on with velocity 0
  // means a release.
  for (const auto& c : std::vector<Case>{{-32.0f, true, 127, 127}, {16.0f, true, 32, 32}, {16.0f, false, 32, 90},
                                         {500.0f, false, 1, 90}}) {
    Roll r({note(1920, 480, 60, 64), note(3840, 480, 62, 90)});
    if (c.anchor_selected) r.roll.selection = {id(r.notes[0]), id(r.notes[1])};
    else r.roll.selection = {id(r.notes[1])};
    // The press is 4 px beside the stem, within the reach of 5 px. The 50 px sideways must have no
    // effect on the velocity.
    const Point from{x_at(1920) + 4.0f, 1240.0f};
    const auto edit = r.drag(from, {from.x + 50.0f, from.y + c.dy}, false, kLane);
    ASSERT_TRUE(edit) << c.dy;
    EXPECT_EQ(edit->label, "velocity");
    EXPECT_EQ(edit->notes[0].vel, c.anchor) << c.dy;
    EXPECT_EQ(edit->notes[1].vel, c.other) << c.dy;
    EXPECT_EQ(r.roll.drag, std::nullopt);
  }
  // No stem within 5 px: nothing starts.
  Roll far({note(1920, 480, 60, 64)});
  EXPECT_EQ(far.drag({x_at(1920) + 6.0f, 1240.0f}, {x_at(1920), 1200.0f}, false, kLane), std::nullopt);
}

TEST(PianoRollLane, TheNearestStemWins) {
  // Stems at 144, 147 and 147 px: from 146 the second is nearest; the third, as near, does not replace it.
  Roll r({note(1920, 480, 60, 10), note(1920 + 58, 480, 62, 20), note(1920 + 58, 480, 64, 30)});
  const auto edit = r.drag({146.0f, 1240.0f}, {146.0f, 1240.0f - 32.0f}, false, kLane);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->notes[0].vel, 10);
  // Dragging 32 px up adds 63.5 to the velocity of 20, and 83.5 is rounded to 84.
  EXPECT_EQ(edit->notes[1].vel, 84);
  EXPECT_EQ(edit->notes[2].vel, 30);
}

TEST(PianoRollView, ZoomKeepsItsRangeAndTheTickUnderThePointer) {
  struct Case {
    float from, factor, to;
  };
  // Scrolled 5000 px to the right.
  const AreaView scrolled{{-5000.0f, 0.0f}, kArea.visible};
  // The zoom is multiplied by the factor and then kept between 4 and 480: 400 × 1.5 = 600 becomes
  // 480, and 5 × 0.5 = 2.5 becomes 4.
  for (const auto& c : std::vector<Case>{{400.0f, 1.5f, 480.0f}, {5.0f, 0.5f, 4.0f}, {100.0f, 1.1f, 110.0f}}) {
    Roll r({});
    r.roll.px_per_quarter = c.from;
    r.frame(Pointer(), scrolled);
    const Point pointer{700.0f, 300.0f};
    // The tick under the pointer comes from its place in the whole roll: add the 5000 px scrolled
    // away, take off the 44 px of keyboard, and divide by the pixels per tick.
    const double under = (pointer.x + 5000.0 - 44.0) * kPpq / c.from;
    r.frame(Pointer(pointer).zoom(c.factor), scrolled);
    EXPECT_FLOAT_EQ(r.roll.px_per_quarter, c.to);
    ASSERT_TRUE(r.roll.scroll_to);
    // The next frame scrolls so that the tick under the pointer stays there.
    const auto scroll = start_frame(r.roll, r.input());
    ASSERT_TRUE(scroll.x);
    const double now_under = (pointer.x - 44.0 + *scroll.x) * kPpq / c.to;
    // One pixel of error is allowed, which is kPpq / c.to ticks at the new zoom.
    EXPECT_NEAR(now_under, under, kPpq / c.to) << c.from << " × " << c.factor;
  }
  // At the left edge a zoom out cannot scroll further left.
  Roll edge({});
  edge.roll.px_per_quarter = 8.0f;
  edge.frame(Pointer());
  // Zooming from 8 to 4 px per quarter moves the tick under the pointer from 656 to 328 px right
  // of the keyboard. Keeping it in place would need a scroll of -328, so the answer is 0.
  edge.frame(Pointer(Point{700.0f, 300.0f}).zoom(0.5f));
  // A missing request becomes -1 here and fails the check, so "no scroll" is not mistaken for a
  // scroll to 0.
  EXPECT_NEAR(start_frame(edge.roll, edge.input()).x.value_or(-1.0f), 0.0f, kDrawnTolerance);
}

TEST(PianoRollView, ANewViewScrollsToTheNotesAndDropsTheSelection) {
  Roll r({});
  // The helper has already shown its first frame, so a roll that has shown nothing yet takes its
  // place.
  r.roll = PianoRoll(100.0f, 9.0f, 320.0f);
  r.roll.selection = {NoteId{0, 60, 0}};
  auto scroll = start_frame(r.roll, r.input());
  EXPECT_NEAR(scroll.y.value_or(-1.0f), 453.0f, kDrawnTolerance) << "9 × (127 − 60) − 150";
  EXPECT_TRUE(r.roll.selection.empty());
  EXPECT_EQ(start_frame(r.roll, r.input()), ScrollRequest{}) << "the same view again";

  r.notes = {note(0, 1, 120), note(0, 1, 126)};
  auto in = r.input();
  // Another view value makes the roll treat the input as newly opened. Around key 123 the wanted
  // scroll would be negative, so it stops at 0.
  in.view = {1, 2};
  EXPECT_NEAR(start_frame(r.roll, in).y.value_or(-1.0f), 0.0f, kDrawnTolerance) << "high notes scroll to the top";
}

TEST(PianoRollView, ScrollRequestsAndFollowing) {
  Roll r({});
  start_frame(r.roll, r.input());
  // Tick 19200 is 10 quarters or 1000 px in; 30 px of room on the left make the scroll 970. The
  // request holds for one frame only, as the second call shows.
  r.roll.scroll_to = 19200.0;
  EXPECT_NEAR(start_frame(r.roll, r.input()).x.value_or(-1.0f), 970.0f, kDrawnTolerance)
      << "10 quarters in, 30 px right of the edge";
  EXPECT_EQ(start_frame(r.roll, r.input()).x, std::nullopt) << "consumed";

  r.roll.follow = true;
  r.roll.visible = {0.0, 19200.0};
  struct Case {
    std::uint64_t playhead;
    std::optional<float> x;
  };
  // Following scrolls only once the playhead is past 95% of the visible width: 0.95 × 19200 =
  // 18240 still stays, and 18241 moves the view to 18241 / 19.2 - 30 = 920.05.
  for (const auto& c : std::vector<Case>{{1000, std::nullopt}, {18240, std::nullopt}, {18241, 920.05f}, {30000, 1532.5f}}) {
    r.playhead = c.playhead;
    const auto scroll = start_frame(r.roll, r.input());
    if (c.x) {
      ASSERT_TRUE(scroll.x) << c.playhead;
      EXPECT_NEAR(*scroll.x, *c.x, kDrawnTolerance) << c.playhead;
    } else {
      EXPECT_EQ(scroll.x, std::nullopt) << c.playhead;
    }
  }
  // The view now starts at 5000, after the playhead. Tick 100 is about 5 px in, and 30 px less
  // would be negative, so the scroll is 0.
  r.roll.visible = {5000.0, 19200.0};
  r.playhead = 100;
  EXPECT_NEAR(start_frame(r.roll, r.input()).x.value_or(-1.0f), 0.0f, kDrawnTolerance)
      << "behind the view: back, not below 0";
}

TEST(PianoRollView, ViewValuesStayInTheirRanges) {
  struct Case {
    float px, key, height;
    float want_px, want_key, want_height;
  };
  const float nan = std::nanf("");
  // The zoom stays within 4 to 480, the key height within 5 to 24 and the roll's height within 120
  // to 3000. A value that is not finite becomes the minimum, even +infinity, which plain clamping
  // would turn into the maximum.
  for (const auto& c : std::vector<Case>{{1.0f, 2.0f, 10.0f, 4.0f, 5.0f, 120.0f},
                                         {1e9f, 100.0f, 1e6f, 480.0f, 24.0f, 3000.0f},
                                         {nan, INFINITY, -INFINITY, 4.0f, 5.0f, 120.0f},
                                         {40.0f, 9.0f, 520.0f, 40.0f, 9.0f, 520.0f}}) {
    PianoRoll roll(c.px, c.key, c.height);
    roll.keep_view_in_range();
    EXPECT_EQ(roll.px_per_quarter, c.want_px);
    EXPECT_EQ(roll.key_height, c.want_key);
    EXPECT_EQ(roll.height, c.want_height);
  }
  EXPECT_EQ(dragged_height(320.0f, -1000.0f), 120.0f);
  EXPECT_EQ(dragged_height(2990.0f, 30.0f), 3000.0f);
  EXPECT_EQ(dragged_height(320.0f, 12.5f), 332.5f);
  // A drag distance that is not a number leaves the height as it was.
  EXPECT_EQ(dragged_height(320.0f, nan), 320.0f);
}

TEST(PianoRollGrid, LinesPerSnapOrPerQuarter) {
  RollInput in;
  in.ppq = kPpq;
  in.snap = 480;
  in.bar_ticks = 7680;
  in.total_ticks = 4 * 7680;
  // 100 px per quarter: a line every 480 ticks, 25 px apart.
  auto lines = grid_lines(in, 100.0f, {0.0, 7680.0});
  // Ticks 0 to 7680 hold 17 lines at steps of 480, and one more follows just past the range. At
  // one line per quarter the same range gives 5 + 1 = 6.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[1].tick, 480u);
  // Bars are numbered from 1; a line that is no bar start has 0 as its number.
  EXPECT_EQ(lines[0], (GridLine{0, GridLine::Kind::Bar, 1}));
  EXPECT_EQ(lines[4], (GridLine{1920, GridLine::Kind::Beat, 0}));
  EXPECT_EQ(lines[16], (GridLine{7680, GridLine::Kind::Bar, 2}));
  // 20 px per quarter: snap lines would stand 5 px apart, so one per quarter.
  lines = grid_lines(in, 20.0f, {0.0, 7680.0});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].tick, 1920u);
  // Lines end at the length.
  lines = grid_lines(in, 100.0f, {28000.0, 40000.0});
  // The list begins with the last line at or before the range: 58 × 480 = 27840 for a start at
  // 28000. It ends with the line at the length, although the range goes on to 40000.
  EXPECT_EQ(lines.front().tick, 27840u);
  EXPECT_EQ(lines.back(), (GridLine{30720, GridLine::Kind::Bar, 5}));
}

TEST(PianoRollGrid, BarStartsThenRegularBars) {
  // Bars of 3/4 (5760) from 0 to 11520, then of 4/4 from 17280 on, listed up to that change.
  const std::vector<std::uint64_t> starts{0, 5760, 11520, 17280};
  RollInput in;
  in.ppq = kPpq;
  in.snap = 1920;
  in.bar_ticks = 7680;
  in.total_ticks = 1'000'000;
  in.bar_starts = starts;
  // Past the last listed start the bars go on at 7680 each: 17280 is bar 4, 24960 bar 5, and a
  // hundred bars after 17280 comes 104. 30720 is a multiple of 7680 but no bar start, since
  // counting begins at 17280.
  const Bars bars{starts, 7680};
  struct Case {
    std::uint64_t tick;
    std::optional<std::uint64_t> bar;
  };
  for (const auto& c : std::vector<Case>{{0, 1}, {5760, 2}, {7680, std::nullopt}, {17280, 4}, {24960, 5},
                                         {32640, 6}, {30720, std::nullopt}, {17280 + 7680 * 100, 104}})
    EXPECT_EQ(bars.number_at(c.tick), c.bar) << c.tick;

  // A bar start off the snap grid gets a line of its own.
  in.snap = 7680;
  const auto lines = grid_lines(in, 100.0f, {0.0, 30000.0});
  std::vector<std::uint64_t> bar_ticks;
  for (const auto& l : lines)
    if (l.kind == GridLine::Kind::Bar) bar_ticks.push_back(l.tick);
  EXPECT_EQ(bar_ticks, (std::vector<std::uint64_t>{0, 5760, 11520, 17280, 24960, 32640}));
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.tick < b.tick; }));
  // Tick 0 is both a snap line and a bar start and must appear once; the merged list stays in
  // order without doubles.
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.tick == b.tick; }),
            lines.end());

  // Far into a long song only the visible bars are looked at: numbered on past the list.
  const auto far = grid_lines(in, 4.0f, {17280.0 + 7680.0 * 999'000, 17280.0 + 7680.0 * 999'010});
  // `far` was made with a length of 1,000,000 and lies beyond it. With the largest possible length
  // the same range must answer quickly and without overflow, so the lines cannot be counted up
  // from tick 0.
  in.total_ticks = UINT64_MAX;
  const auto endless = grid_lines(in, 4.0f, {17280.0 + 7680.0 * 999'000, 17280.0 + 7680.0 * 999'010});
  EXPECT_TRUE(far.empty()) << "past the length";
  const auto first_bar = std::find_if(endless.begin(), endless.end(), [](auto& l) { return l.kind == GridLine::Kind::Bar; });
  ASSERT_NE(first_bar, endless.end());
  // Tick 17280 is bar 4, so 999,000 bars later the number is 999,004.
  EXPECT_EQ(first_bar->bar, 999'004u);
}

// The filled rectangles of a colour in the painting.
std::vector<Rect> fills(const Painting& painting, Colour colour) {
  std::vector<Rect> out;
  for (const auto& p : painting.shapes())
    if (p.kind == Paint::Kind::Fill && p.colour == colour) out.push_back(p.rect);
  return out;
}

std::vector<std::string> texts(const Painting& painting) {
  std::vector<std::string> out;
  for (const auto& p : painting.shapes())
    if (p.kind == Paint::Kind::Text) out.emplace_back(p.text());
  return out;
}

TEST(PianoRollPaint, OnlyWhatIsInView) {
  std::vector<Note> many;
  // Notes stand 480 ticks or 25 px apart and run through keys 36 to 83, all of them within the
  // visible height. Only the horizontal range decides which are painted.
  for (std::uint64_t i = 0; i < 100'000; ++i) many.push_back(note(i * 480, 240, std::uint8_t(36 + i % 48), 100));
  Roll r(many, 100'000 * 480);
  r.frame(Pointer());
  const Colour blue = roll_palette(true).note;
  std::size_t outlines = 0;
  for (const auto& p : r.painting.shapes()) {
    // The outline has the note's full colour while the fill is faded by velocity, so counting
    // outlines in that exact colour counts the notes.
    if (p.kind != Paint::Kind::Outline || p.colour != blue) continue;
    ++outlines;
    EXPECT_TRUE(reaches(p.rect, kArea.visible));
  }
  // 1396 px of grid show 56 notes, 25 px apart.
  EXPECT_EQ(outlines, 56u);
  // The bound covers keys, rows and lines as well, so the work of a frame depends on what is
  // visible and not on the 100,000 notes.
  EXPECT_LT(r.painting.shapes().size(), 2000u);
}

TEST(PianoRollPaint, NotesFadeWithTheirVelocity) {
  Roll r({note(0, 480, 60, 1), note(1920, 480, 60, 127), note(3840, 480, 60, 64)});
  r.roll.selection = {id(r.notes[2])};
  r.frame(Pointer());
  const RollPalette colours = roll_palette(true);
  std::vector<std::uint8_t> alphas;
  for (const auto& p : r.painting.shapes())
    if (p.kind == Paint::Kind::Fill && (p.colour.with_alpha(255) == colours.note || p.colour.with_alpha(255) == colours.selected))
      alphas.push_back(p.colour.a);
  // Velocity 64 gives 255 × (0.45 + 0.55 × 64 / 127) = 185.4, painted as 185. The quietest note
  // keeps 116 and so stays visible; the selected note fades by the same rule in its own colour.
  EXPECT_EQ(alphas, (std::vector<std::uint8_t>{116, 255, 185})) << "255 × (0.45 + 0.55 × v / 127)";
  // The take colour has an alpha of its own, 150, and full velocity leaves it unchanged.
  EXPECT_EQ(note_fill(colours.take, 127).a, 150);
}

// The last check counts the black keys of 0 to 127: ten whole octaves give 50, and keys 121, 123
// and 126 of the unfinished one make 53.
TEST(PianoRollPaint, KeyLabelsBarNumbersAndThePlayhead) {
  Roll r({}, 2 * 7680);
  r.playhead = 1920;
  r.frame(Pointer());
  const auto labels = texts(r.painting);
  for (const char* expected : {"C3", "C-2", "C8", "1", "2"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
  // A line does stand at the song's length, at tick 15360, but no third bar begins there, so it
  // has no number.
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "3"), labels.end()) << "no number at the length";
  const Colour green = roll_palette(true).playhead;
  const auto playhead = std::find_if(r.painting.shapes().begin(), r.painting.shapes().end(),
                                     [&](const Paint& p) { return p.kind == Paint::Kind::Line && p.colour == green; });
  ASSERT_NE(playhead, r.painting.shapes().end());
  EXPECT_NEAR(playhead->rect.left, x_at(1920), kDrawnTolerance);
  EXPECT_EQ(playhead->width, 2.0f);
  // Black key rows and keys: 5 of every 12.
  EXPECT_EQ(fills(r.painting, roll_palette(true).black_key).size(), 53u);
}

TEST(PianoRollPaint, KeyLabelsAreOfAWholeSizeAtMostTheRowsHeight) {
  // The look makes its fonts at whole sizes: a label drawn smaller than its font loses the minus of "C-1".
  for (const float height : {9.0f, 9.6f, 5.0f, 7.5f, 14.0f}) {
    Roll r({});
    r.roll.key_height = height;
    r.frame(Pointer());
    std::size_t labels = 0;
    for (const auto& p : r.painting.shapes()) {
      // Bar numbers are texts too; the key labels are picked out by their "C".
      if (p.kind != Paint::Kind::Text || !p.text().starts_with("C")) continue;
      ++labels;
      // The size follows the row height up to 11 and is rounded down: 9.6 gives 9, 7.5 gives 7,
      // and 14 gives 11.
      EXPECT_EQ(p.text_size, std::floor(std::min(height, 11.0f))) << height << " " << p.text();
    }
    // Without any label the loop above would check nothing and still pass.
    EXPECT_GT(labels, 0u) << height;
  }
}

TEST(PianoRollPaint, DraggedNotesShowSelected) {
  Roll r({note(0, 480, 60), note(1920, 480, 60)});
  r.roll.selection = {id(r.notes[0])};
  const Point from = at(100, 60);
  r.frame(Pointer(from).press());
  // The drag is not released, so the painting shows the move while the notes and the selection
  // still hold the old position.
  r.frame(Pointer(at(100 + 3840, 62)).started(from));
  const RollPalette colours = roll_palette(true);
  std::vector<Rect> outlined;
  for (const auto& p : r.painting.shapes())
    if (p.kind == Paint::Kind::Outline && p.colour == colours.selected) outlined.push_back(p.rect);
  ASSERT_EQ(outlined.size(), 1u) << "the moved note, whose identity is not selected";
  EXPECT_NEAR(outlined[0].left, x_at(3840), kDrawnTolerance);
  // Key 62 has its row at 9 × 65 = 585, and the note's rectangle begins 1 px below the top of the
  // row.
  EXPECT_NEAR(outlined[0].top, float(9 * (127 - 62)) + 1.0f, kDrawnTolerance);
}

TEST(PianoRollPaint, LightThemeAndTakeNotes) {
  Roll r({});
  const std::vector<Note> take{note(0, 480, 60)};
  auto in = r.input();
  in.take_notes = take;
  // The frame helper always paints the dark look and builds its input without take notes, so the
  // two calls are made here by hand, in the same order.
  start_frame(r.roll, in);
  roll_frame(r.roll, in, kArea, Pointer(), false, r.painting);
  // Shapes are painted in the order of the list, so the background has to come first or it would
  // cover the rest.
  EXPECT_EQ(fills(r.painting, Colour{245, 245, 245}).front(), kArea.visible) << "the light background first";
  const auto takes = fills(r.painting, Colour{230, 70, 70, 150});
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_NEAR(takes[0].left, 44.0f, kDrawnTolerance);
}

}  // namespace
}  // namespace style_editor::piano
