// The chord strip without a window: its geometry, what the pointer hits, every action of a frame, the Delete key,
// and the shapes it paints (only what is in view, even on a song of a quarter of a billion bars).

#include <algorithm>
#include <iterator>
#include <variant>

#include <gtest/gtest.h>

#include "song-editor/chord_strip.h"
#include "song-editor/document.h"
#include "style-editor/tests/editor_rig.h"
#include "song-editor/tests/bars.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
using chordtrack::Sel;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;

constexpr float kLeft = 10, kTop = 100;

// Every text 10 points wide per character.
const TextWidth kWidth = [](std::string_view text) { return 10.0f * float(text.size()); };

struct Strip {
  EditorRig rig;
  Strip() {
    rig.attach();
    rig.editor.settings.song.chord_auto = false;
    new_song(rig.editor);
    rig.drain();
  }
  SongState& state() { return rig.editor.song; }
  ChordFrame frame() { return *chord_frame(rig.editor); }
  StripGeometry geometry(float bar_width = 90) { return strip_geometry(frame(), bar_width, kLeft, kTop); }
  void marks(song_format::chords::StyleMarks marks) {
    state().song->set_style_marks(marks, section_test(rig.editor));
    ++state().replaced;
    state().history.emplace();
  }
  std::optional<StripAction> pointer(float x, float y, ChordStripPointer p) {
    p.at = std::pair{x, y};
    const auto f = frame();
    const auto g = geometry();
    return strip_pointer(state(), f, g, strip_hits(f, g, kWidth), p);
  }
  // The x of a tick and the middle of the section and chord rows.
  float x(std::uint64_t tick) { return float(tick_x(frame(), geometry(), tick)); }
  float section_y() { return kTop + 16 + 11; }
  float chord_y() { return kTop + 40 + 11; }
};

// The theme's colours, each told apart.
const StripTheme kTheme{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {6, 6, 6}};

using piano::Colour;
using piano::Paint;

std::vector<Paint> shapes_of(Paint::Kind kind, const piano::Painting& painting) {
  std::vector<Paint> out;
  std::copy_if(painting.shapes().begin(), painting.shapes().end(), std::back_inserter(out),
               [&](const Paint& s) { return s.kind == kind; });
  return out;
}

TEST(ChordStrip, GeometryOfAnEmptySong) {
  Strip s;
  const StripGeometry g = s.geometry();
  EXPECT_EQ(g.bars, 4u);
  EXPECT_EQ(g.end, 4 * kBar);
  EXPECT_FLOAT_EQ(g.width(), 4 * 90 + 8);
  EXPECT_NEAR(tick_x(s.frame(), g, 0), kLeft + 2, 1e-9);
  EXPECT_NEAR(tick_x(s.frame(), g, kBar + 480), kLeft + 2 + 90 * 1.25, 1e-9);
  EXPECT_EQ(x_tick(s.frame(), g, kLeft + 2 + 90 * 2.5), 2 * kBar + 960);
  EXPECT_EQ(x_tick(s.frame(), g, kLeft - 50), 0u);

  const auto shapes = strip_shapes(s.state(), s.frame(), g, kWidth, kTheme, g.rect().x0, g.rect().x1);
  const auto lines = shapes_of(Paint::Kind::Line, shapes);
  const auto bar_lines = std::count_if(lines.begin(), lines.end(), [](const Paint& l) { return l.colour == kTheme.line; });
  EXPECT_EQ(bar_lines, 5);
  std::vector<std::string> numbers;
  for (const Paint& t : shapes_of(Paint::Kind::Text, shapes)) numbers.emplace_back(t.text());
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4"}));

  // Narrow bars: only every fourth number.
  s.marks({{}, {{20 * kBar, {0, 0, 0}}}});  // bar 21: 22 bars shown
  const StripGeometry narrow = s.geometry(30);
  EXPECT_EQ(narrow.bars, 22u);
  numbers.clear();
  for (const Paint& t : shapes_of(Paint::Kind::Text, strip_shapes(s.state(), s.frame(), narrow, kWidth, kTheme, narrow.rect().x0, narrow.rect().x1)))
    if (t.colour == kTheme.weak_text) numbers.emplace_back(t.text());
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "5", "9", "13", "17", "21"}));
}

TEST(ChordStrip, HitsAreSearchedFromTheLastChord) {
  Strip s;
  // "Main A" is 60 wide + 8: its rectangle reaches over the chords at 0 and 480 (x 12 to 80 over the section row).
  s.marks({{{0, "Main A"}}, {{0, {0, 0, 0}}, {240, {2, 8, 2}}}});
  const auto f = s.frame();
  const auto hits = strip_hits(f, s.geometry(), kWidth);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].rect, (ChordStripRect{kLeft + 2, kTop + 16, kLeft + 2 + 68, kTop + 38}));
  // The chords' boxes overlap: C is 18 wide, Dm starts 11.25 points later; the later chord wins.
  EXPECT_EQ(hit_at(hits, s.x(240) + 1, s.chord_y()), Sel::chord(240));
  EXPECT_EQ(hit_at(hits, s.x(240) - 1, s.chord_y()), Sel::chord(0));
  EXPECT_EQ(hit_at(hits, kLeft + 2 + 68, kTop + 38), Sel::section(0));  // on the border
  EXPECT_EQ(hit_at(hits, kLeft + 2 + 68.5f, s.section_y()), std::nullopt);
  EXPECT_EQ(hit_at(hits, s.x(0) + 1, kTop + 39), std::nullopt);  // between the rows
}

TEST(ChordStrip, PointerActions) {
  Strip s;
  s.marks({{{kBar, "Main A"}}, {{0, {0, 0, 0}}, {kBar, {2, 8, 2}}}});
  using Kind = Sel::Kind;

  // A drag: its start selects, its target snaps to a beat, never past the bar line; dropped where it began, nothing.
  ChordStripPointer press;
  press.held = press.drag_start = press.click = true;
  ChordStripPointer held;
  held.held = true;
  EXPECT_TRUE(std::holds_alternative<strip::Select>(*s.pointer(s.x(0) + 2, s.chord_y(), press)));
  EXPECT_EQ(s.state().chord_sel, Sel::chord(0));
  ASSERT_TRUE(s.state().chord_drag);
  EXPECT_FALSE(s.pointer(s.x(200), s.chord_y(), held));
  EXPECT_EQ(s.state().chord_drag->target, 0u);
  s.pointer(s.x(300), kTop + 200, held);  // below the strip: only x counts
  EXPECT_EQ(s.state().chord_drag->target, 480u);
  s.pointer(s.x(kBar - 100), s.chord_y(), held);
  EXPECT_EQ(s.state().chord_drag->target, kBar);
  ChordStripPointer drop;
  drop.drag_stop = true;
  const auto moved = s.pointer(s.x(900), s.chord_y(), drop);
  ASSERT_TRUE(moved);
  const auto& move = std::get<strip::Move>(*moved);
  EXPECT_EQ(move.kind, Kind::Chord);
  EXPECT_EQ(move.from, 0u);
  EXPECT_EQ(move.to, 960u);
  EXPECT_FALSE(s.state().chord_drag);

  s.pointer(s.x(0) + 2, s.chord_y(), press);
  EXPECT_FALSE(s.pointer(s.x(100), s.chord_y(), drop));  // released where it began

  // A section drags by bars: halfway goes back to the earlier line.
  s.pointer(s.x(kBar) + 2, s.section_y(), press);
  s.pointer(s.x(2 * kBar + 960), s.section_y(), held);
  EXPECT_EQ(s.state().chord_drag->target, 2 * kBar);
  s.pointer(s.x(2 * kBar + 1000), s.section_y(), held);
  EXPECT_EQ(s.state().chord_drag->target, 3 * kBar);
  s.state().chord_drag.reset();

  // Double clicks: on empty rows they add at the snapped tick, on a mark they select it.
  ChordStripPointer twice;
  twice.double_click = twice.click = true;
  auto added = s.pointer(s.x(2 * kBar + 700), s.chord_y(), twice);
  ASSERT_TRUE(added);
  EXPECT_EQ(std::get<strip::Add>(*added).kind, Kind::Chord);
  EXPECT_EQ(std::get<strip::Add>(*added).tick, 2 * kBar + 480);
  added = s.pointer(s.x(2 * kBar + 1000), s.section_y(), twice);
  EXPECT_EQ(std::get<strip::Add>(*added).kind, Kind::Section);
  EXPECT_EQ(std::get<strip::Add>(*added).tick, 3 * kBar);
  EXPECT_EQ(std::get<strip::Select>(*s.pointer(s.x(kBar) + 2, s.section_y(), twice)).mark, Sel::section(kBar));
  EXPECT_FALSE(s.pointer(kLeft + 900, s.chord_y(), twice));  // beyond the strip's right edge

  // Secondary clicks delete a mark and nothing else; a click on the bar numbers locates the bar.
  ChordStripPointer secondary;
  secondary.secondary_click = true;
  EXPECT_EQ(std::get<strip::Delete>(*s.pointer(s.x(kBar) + 2, s.chord_y(), secondary)).mark, Sel::chord(kBar));
  EXPECT_FALSE(s.pointer(s.x(3 * kBar), s.chord_y(), secondary));
  ChordStripPointer click;
  click.click = true;
  EXPECT_EQ(std::get<strip::Locate>(*s.pointer(s.x(2 * kBar + 100), kTop + 5, click)).tick, 2 * kBar);
  EXPECT_FALSE(s.pointer(s.x(3 * kBar), s.chord_y(), click));
  EXPECT_FALSE(s.pointer(s.x(0), s.chord_y(), ChordStripPointer{}));
}

TEST(ChordStrip, ADragEndsWhenTheButtonIsUpWhereverThePointerIs) {
  Strip s;
  s.marks({{}, {{0, {0, 0, 0}}}});
  ChordStripPointer press;
  press.held = press.drag_start = press.click = true;
  ChordStripPointer held;
  held.held = true;
  ChordStripPointer drop;
  drop.drag_stop = true;

  // Dropped with the pointer off the window: the mark lands where it was last dragged to.
  s.pointer(s.x(0) + 2, s.chord_y(), press);
  s.pointer(s.x(960), s.chord_y(), held);
  const auto dropped = strip_pointer(s.state(), s.frame(), s.geometry(), strip_hits(s.frame(), s.geometry(), kWidth), drop);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(std::get<strip::Move>(*dropped).to, 960u);
  EXPECT_FALSE(s.state().chord_drag);

  // The drop's frame missed: the next frame with the button up ends the drag, moving nothing, and a click on empty
  // strip after it moves no mark there.
  s.pointer(s.x(0) + 2, s.chord_y(), press);
  s.pointer(s.x(960), s.chord_y(), held);
  EXPECT_FALSE(s.pointer(s.x(2 * kBar), kTop + 200, {}));
  EXPECT_FALSE(s.state().chord_drag);
  ChordStripPointer click = press;
  EXPECT_FALSE(s.pointer(s.x(3 * kBar), s.chord_y(), click)) << "a click on no mark";
  EXPECT_FALSE(s.pointer(s.x(3 * kBar), s.chord_y(), drop)) << "the old mark moved";

  // Another song opened during a drag: the drag is gone.
  s.pointer(s.x(0) + 2, s.chord_y(), press);
  ASSERT_TRUE(s.state().chord_drag);
  new_song(s.rig.editor);
  EXPECT_FALSE(s.state().chord_drag);
}

TEST(ChordStrip, ActionsApplied) {
  Strip s;
  s.marks({{{0, "Main A"}}, {{0, {0, 0, 0}}}});
  apply_strip_action(s.rig.editor, strip::Move{Sel::Kind::Chord, 0, 480});
  apply_strip_action(s.rig.editor, strip::Add{Sel::Kind::Section, 2 * kBar});
  apply_strip_action(s.rig.editor, strip::Select{Sel::chord(480)});
  EXPECT_EQ(s.state().chord_sel, Sel::chord(480));
  apply_strip_action(s.rig.editor, strip::Delete{Sel::section(0)});
  const auto marks = s.frame().marks();
  EXPECT_EQ(marks.sections, (std::vector<std::pair<std::uint64_t, std::string>>{{2 * kBar, "Main A"}}));
  EXPECT_EQ(marks.chords.size(), 1u);
  EXPECT_EQ(marks.chords[0].first, 480u);
  ASSERT_EQ(s.state().history->undo_steps().size(), 3u);
  EXPECT_EQ(s.state().history->undo_steps()[0].label, "сдвинуть аккорд");
  EXPECT_EQ(s.state().history->undo_steps()[1].label, "секция");
  EXPECT_EQ(s.state().history->undo_steps()[2].label, "удалить секцию");

  s.rig.drain();
  apply_strip_action(s.rig.editor, strip::Locate{6 * kBar});
  const auto locates = messages_of<sp::Locate>(s.rig.drain().song);
  ASSERT_EQ(locates.size(), 1u);
  EXPECT_EQ(locates[0].tick, 6 * kBar);
  s.state().control.reset();
  apply_strip_action(s.rig.editor, strip::Locate{kBar});  // no player: nothing, and no failure
}

TEST(ChordStrip, DeleteKeyWhileThePointerWasOverTheStrip) {
  Strip s;
  s.marks({{}, {{0, {0, 0, 0}}}});
  const auto press = [](bool text_focus) {
    platform::FrameInput input;
    input.text_focus = text_focus;
    input.presses.push_back({platform::Key::Delete, {}});
    return input;
  };
  struct Case {
    const char* name;
    bool hovered, text_focus, selected, takes;
  };
  for (const Case c : {Case{"not hovered", false, false, true, false}, Case{"a text field", true, true, true, false},
                       Case{"nothing selected", true, false, false, false}, Case{"takes it", true, false, true, true}}) {
    SCOPED_TRACE(c.name);
    s.state().strip_hovered = c.hovered;
    if (c.selected) s.state().chord_sel = Sel::chord(0);
    else s.state().chord_sel.reset();
    auto input = press(c.text_focus);
    EXPECT_EQ(strip_delete_key(s.rig.editor, input), c.takes);
    EXPECT_EQ(input.presses[0].consumed, c.takes);
    EXPECT_EQ(s.frame().marks().chords.empty(), c.takes);
    EXPECT_FALSE(s.state().strip_hovered);
  }
}

TEST(ChordStrip, ShapesInOrderWithTheSectionColours) {
  struct Named {
    const char* name;
    Colour colour;
  };
  for (const Named c : {Named{"Intro B", {70, 150, 90}}, Named{"Main D", {60, 110, 170}}, Named{"Fill In BA", {140, 90, 170}},
                        Named{"Fill In AA", {190, 130, 50}}, Named{"Ending A", {180, 70, 70}}, Named{"Outro", {110, 110, 110}}})
    EXPECT_EQ(section_colour(c.name), c.colour) << c.name;

  Strip s;
  s.marks({{{0, "Fill In BA"}, {kBar, "Main A"}}, {{480, {0, 0, 0}}}});
  s.state().chord_sel = Sel::section(kBar);
  s.state().chord_drag = chordtrack::Drag{Sel::Kind::Chord, 480, 960};
  s.rig.song_rings.status->position.store(100 * kBar);  // past the bars shown
  const StripGeometry g = s.geometry();
  const auto shapes = strip_shapes(s.state(), s.frame(), g, kWidth, kTheme, g.rect().x0, g.rect().x1);

  const auto rects = shapes_of(Paint::Kind::Fill, shapes);
  ASSERT_GE(rects.size(), 6u);
  EXPECT_EQ(rects[0].colour, kTheme.background);
  EXPECT_EQ(rects[1].colour, (Colour{77, 50, 94, 140}));  // (140, 90, 170) × 0.55
  EXPECT_NEAR(rects[1].rect.left, s.x(0), 1e-3);
  EXPECT_NEAR(rects[1].rect.right, s.x(kBar), 1e-3);
  EXPECT_NEAR(rects[1].rect.top, kTop + 17, 1e-3);
  EXPECT_NEAR(rects[1].rect.bottom, kTop + 37, 1e-3);
  EXPECT_EQ(rects[2].colour, (Colour{140, 90, 170, 255}));  // the 3-point edge
  EXPECT_NEAR(rects[2].rect.right - rects[2].rect.left, 3, 1e-4);
  EXPECT_EQ(rects[3].colour, (Colour{33, 61, 94, 140}));  // Main A, to the end of the bars shown
  EXPECT_NEAR(rects[3].rect.right, s.x(4 * kBar), 1e-3);
  const auto outlines = shapes_of(Paint::Kind::Outline, shapes);
  ASSERT_EQ(outlines.size(), 1u);  // the selected section only
  EXPECT_EQ(outlines[0].rect, rects[3].rect);
  EXPECT_EQ(rects[5].colour, kTheme.fill);  // the chord box, not selected

  const auto lines = shapes_of(Paint::Kind::Line, shapes);
  ASSERT_GE(lines.size(), 3u);
  const Paint& chord_line = lines[lines.size() - 3];
  EXPECT_EQ(chord_line.colour, (Colour{230, 190, 80}));
  EXPECT_NEAR(chord_line.rect.left, s.x(480), 1e-3);
  const Paint& drag = lines[lines.size() - 2];
  EXPECT_EQ(drag.colour, (Colour{120, 220, 255}));
  EXPECT_NEAR(drag.rect.left, s.x(960), 1e-3);
  const Paint& position = lines.back();
  EXPECT_EQ(position.colour, (Colour{230, 70, 70}));
  EXPECT_NEAR(position.rect.left, s.x(4 * kBar), 1e-3);  // the right end of the last bar shown
  const Paint& drag_text = shapes.shapes()[shapes.shapes().size() - 2];
  EXPECT_EQ(drag_text.text(), "1:3");
  EXPECT_EQ(drag_text.text_size, 10);
}

TEST(ChordStrip, AQuarterOfABillionBarsPaintsOnlyThoseInView) {
  Strip s;
  // PPQ 1 in 1/64: a bar is one tick; one event at the 268,435,455th tick.
  song_format::Song song;
  song.ppq = 1;
  song.events.push_back({0x100000, song_format::TrackEvent{0, sty_format::smf::Meta{0x58, {1, 6, 24, 8}}}, 0});
  song.add_channel_events(0, std::vector<song_format::ChannelMessage>{{(1u << 28) - 1, 0xB0, 7, 100}});
  s.state().song = std::move(song);
  ++s.state().replaced;
  const StripGeometry g = s.geometry();
  EXPECT_EQ(g.bars, (1u << 28) - 1);  // the end stands on the start of the last bar
  const auto shapes = strip_shapes(s.state(), s.frame(), g, kWidth, kTheme, 1000, 2000);
  EXPECT_LE(shapes.shapes().size(), 40u);
  EXPECT_GE(shapes_of(Paint::Kind::Line, shapes).size(), 11u);
}

}  // namespace
}  // namespace style_editor::song
