// The chord track without a window: snapping, the mark operations as undo steps with the accompaniment rendered
// again from a 4/4 fixture style, their reports, the list, the chord picker and the selected mark's row.

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <variant>

#include <gtest/gtest.h>

#include "song-editor/chord_track.h"
#include "song-editor/document.h"
#include "style-editor/tests/editor_rig.h"
#include "song-editor/tests/bars.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
using chordtrack::snap;
using song_format::chords::StyleMarks;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;


// The denominator goes in as a power of two, the way the MIDI time signature event 0x58 stores it:
// 2 means quarters and 3 means eighths, so (3, 3) writes 3/8 and (6, 3) writes 6/8. The last two
// data bytes are the event's usual 24 clocks per click and 8 thirty-seconds per quarter.
song_format::Song song_in(std::uint8_t numerator, std::uint8_t power) {
  song_format::Song song;
  song.events.push_back({kBar, song_format::TrackEvent{0, sty_format::smf::Meta{0x58, {numerator, power, 24, 8}}}, 0});
  return song;
}

// Reads the whole file in one go, so that a test can search the written settings for a piece of
// their JSON text.
std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a frame straight from a song, without an editor. The general section name test takes the
// place of a loaded style's, so the snapping and stepping tests need no fixtures.
ChordFrame frame_of(const song_format::Song& song, std::uint64_t position = 0) {
  return ChordFrame(song, song_format::chords::is_section_name, position);
}

// A new song with chord_auto as given, attached; optionally the fixture style loaded.
struct Rig {
  // The order in the constructor matters. The style and chord_auto are in place before new_song,
  // and the drain and the cleared messages come after it, because a new song sends commands to the
  // player and reports itself. A test then sees just what its own edit sent and said.
  EditorRig rig;
  Rig(bool style, bool chord_auto) {
    if (style) rig.open_fixture_style("16beat.S556.prs");
    rig.attach();
    rig.editor.settings.song.chord_auto = chord_auto;
    new_song(rig.editor);
    rig.drain();
    rig.editor.messages.clear();
  }
  StyleEditor& editor() { return rig.editor; }
  SongState& state() { return rig.editor.song; }
  // Reads the marks out of the song anew at each call, with the same section test the editor uses,
  // so the result shows what an edit really stored and not a cached list.
  StyleMarks marks() { return state().song->style_marks(section_test(editor())); }
  // Counts the notes on tracks 8 to 15 counted from zero, which the messages show to the user as
  // tracks 9–16. Zero means that nothing was rendered, since a new song has no notes of its own.
  std::size_t accompaniment_notes() {
    std::size_t count = 0;
    for (std::size_t t = 8; t < 16; ++t) count += state().song->tracks[t].notes(state().song->end_tick()).size();
    return count;
  }
};

// Bars and beats round their halves differently. In a 4/4 bar of 1920 ticks, 960 goes back to 0
// and 961 goes on to 1920, while in a beat of 480 ticks 239 goes down and 240 already goes up. The
// table pins both sides of each limit.
TEST(ChordTrack, SnapsToBarsAndBeatsAndWritesPositions) {
  struct Case {
    const char* name;
    std::uint8_t numerator, power;
    std::uint64_t tick;
    int mode;
    std::uint64_t expected;
  };
  // Mode 1 snaps to bars and mode 0 to beats. In 3/8 a beat is 240 ticks and a bar 720, so 700
  // lies past the middle of the last beat (600) and lands on the bar line, while 1000 is still
  // short of the second bar's middle (1080) and goes back to 720.
  for (const Case& c : {Case{"4/4 bar: nearer start", 4, 2, 900, 1, 0}, Case{"4/4 bar: halfway goes back", 4, 2, 960, 1, 0},
                        Case{"4/4 bar: past halfway", 4, 2, 961, 1, kBar}, Case{"4/4 beat: down", 4, 2, 239, 0, 0},
                        Case{"4/4 beat: halfway goes up", 4, 2, 240, 0, 480}, Case{"4/4 beat: onto the bar line", 4, 2, 1800, 0, kBar},
                        Case{"3/8 beat is an eighth", 3, 3, 130, 0, 240}, Case{"3/8 last half beat: the bar line", 3, 3, 700, 0, 720},
                        Case{"3/8 second bar's end", 3, 3, 1400, 0, 1440}, Case{"3/8 bar", 3, 3, 1000, 1, 720}}) {
    // The case's name goes into the failure text, because the loop runs all the cases through this
    // one line.
    EXPECT_EQ(snap(frame_of(song_in(c.numerator, c.power)), c.tick, c.mode), c.expected) << c.name;
  }
  const ChordFrame frame = frame_of(song_in(4, 2));
  // Bars and beats count from 1, and the ticks left over are padded to three digits. The tick here
  // is two full bars, one beat and 10 ticks, which reads 3:2:010; with nothing left over, the last
  // part is dropped.
  EXPECT_EQ(mark_position_text(frame, 2 * kBar + 480 + 10), "3:2:010");
  EXPECT_EQ(mark_position_text(frame, 2 * kBar), "3:1");
  EXPECT_EQ(mark_position_text(frame, 0), "1:1");
}

// Each case starts from the same marks, runs one operation and checks four things: the marks, the
// selection, the undo label and that one undo brings back the song byte for byte. Operations that
// change no mark must leave no step, yet they may still move the selection.
TEST(ChordTrack, EachOperationIsOneStepAndMovesTheSelection) {
  using Sel = chordtrack::Sel;
  struct Case {
    const char* name;
    std::function<void(StyleEditor&)> run;
    const char* label;  // none: no step
    StyleMarks expected;
    // The selection expected afterwards. Adding and moving select the mark at its new tick,
    // changing or renaming keeps the old selection, and deleting clears it if the deleted mark was
    // the selected one.
    std::optional<Sel> selection;
  };
  // A chord mark is root, type and bass, with the notes counted in semitones from C. Bass equal to
  // root means a plain chord, so {7, 19, 7} is G7 without a separate bass.
  const song_format::chords::ChordMark c{0, 0, 0}, dm{2, 8, 2}, g7{7, 19, 7};
  // The song starts with Main A at bar 1, C at beat 1, Dm at bar 2, and the C selected.
  const StyleMarks start{{{0, "Main A"}}, {{0, c}, {kBar, dm}}};
  // At most one chord and one section stand at a tick, so an add or a move onto an occupied one
  // replaces what was there: C moved from 0 to bar 2 takes the place of Dm and leaves a single
  // chord. A chord and a section may share a tick.
  const std::vector<Case> cases = {
      {"add a chord", [&](StyleEditor& e) { e.song.new_chord = g7; add_chord(e, 480); }, "аккорд",
       {{{0, "Main A"}}, {{0, c}, {480, g7}, {kBar, dm}}}, Sel::chord(480)},
      {"add over a chord replaces it", [&](StyleEditor& e) { e.song.new_chord = g7; add_chord(e, kBar); }, "аккорд",
       {{{0, "Main A"}}, {{0, c}, {kBar, g7}}}, Sel::chord(kBar)},
      {"add the chord that is there", [&](StyleEditor& e) { e.song.new_chord = dm; add_chord(e, kBar); }, nullptr, start, Sel::chord(kBar)},
      {"add a section", [&](StyleEditor& e) { e.song.new_section = "Fill In BA"; add_section(e, kBar); }, "секция",
       {{{0, "Main A"}, {kBar, "Fill In BA"}}, start.chords}, Sel::section(kBar)},
      {"change a chord", [&](StyleEditor& e) { change_chord(e, kBar, g7); }, "аккорд", {start.sections, {{0, c}, {kBar, g7}}}, Sel::chord(0)},
      {"rename a section", [&](StyleEditor& e) { rename_section(e, 0, "Main B"); }, "секция", {{{0, "Main B"}}, start.chords}, Sel::chord(0)},
      {"move a chord onto another", [&](StyleEditor& e) { move_chord(e, 0, kBar); }, "сдвинуть аккорд",
       {start.sections, {{kBar, c}}}, Sel::chord(kBar)},
      {"move a section", [&](StyleEditor& e) { move_section(e, 0, 2 * kBar); }, "сдвинуть секцию",
       {{{2 * kBar, "Main A"}}, start.chords}, Sel::section(2 * kBar)},
      {"move from where no chord is", [&](StyleEditor& e) { move_chord(e, 5, 480); }, nullptr, start, Sel::chord(480)},
      {"delete the selected chord", [&](StyleEditor& e) { chord_delete(e, Sel::chord(0)); }, "удалить аккорд",
       {start.sections, {{kBar, dm}}}, std::nullopt},
      {"delete a section", [&](StyleEditor& e) { chord_delete(e, Sel::section(0)); }, "удалить секцию", {{}, start.chords}, Sel::chord(0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new rig for each case, so neither marks nor undo steps carry over from the case before.
    Rig r(false, false);
    r.state().song->set_style_marks(start, section_test(r.editor()));
    // The starting marks were written directly into the song. A fresh history after that makes
    // them the base state, so the single step counted below can come from nowhere but the
    // operation under test.
    r.state().history.emplace();
    r.state().chord_sel = Sel::chord(0);
    // The written bytes are compared, not just the marks, so an undo that left any other stored
    // event behind would show.
    const auto before = r.state().song->write();
    k.run(r.editor());
    EXPECT_EQ(r.marks(), k.expected);
    EXPECT_EQ(r.state().chord_sel, k.selection);
    EXPECT_TRUE(r.editor().messages.empty());  // chord_auto off: nothing rendered, nothing said
    EXPECT_EQ(r.accompaniment_notes(), 0u);
    // A case without a label changed nothing in the song, so there must be nothing to undo. Its
    // selection was already checked above.
    if (!k.label) {
      EXPECT_FALSE(r.state().history->can_undo());
      continue;
    }
    ASSERT_EQ(r.state().history->undo_steps().size(), 1u);
    EXPECT_EQ(undo(r.state()), std::optional<std::string>(k.label));
    EXPECT_EQ(r.state().song->write(), before);
  }
}

// Runs the same edit under the four combinations of style and switch. With chord_auto off a loaded
// style makes no difference: no render and no message. With it on, a missing style is reported,
// and notes appear just when both are present.
TEST(ChordTrack, RenderingAfterAnEditByTheSwitchAndTheStyle) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    bool style, chord_auto;
    std::vector<std::string> messages;
    bool rendered;
  };
  for (const Case& c : {Case{false, false, {}, false},
                        Case{true, false, {}, false},
                        Case{false, true, {"Аккордовая дорожка изменена; стиль не загружен — аккомпанемент не пересчитан"}, false},
                        Case{true, true, {"Аккомпанемент (дорожки 9–16) пересчитан: такты 1–1"}, true}}) {
    SCOPED_TRACE(fmt::format("style {}, chord_auto {}", c.style, c.chord_auto));
    Rig r(c.style, c.chord_auto);
    // The section has to be there before the chord is added, since the render needs both: the
    // section says which part of the style plays and the chord what it plays over. The song is one
    // bar long, hence the range 1–1 in the message.
    r.state().song->set_style_marks({{{0, "Main A"}}, {}}, section_test(r.editor()));
    r.state().new_chord = {9, 8, 9};  // Am
    add_chord(r.editor(), 0);
    EXPECT_EQ(r.editor().messages, c.messages);
    EXPECT_EQ(r.accompaniment_notes() > 0, c.rendered);
    // The chord is stored in all four cases. Whether the accompaniment can be rendered has no say
    // in whether the edit itself goes through.
    EXPECT_EQ(r.marks().chords.size(), 1u);
  }
}

// Follows one song through a series of edits with the style loaded and chord_auto on, so each part
// builds on the marks and notes the earlier parts left. The order of the blocks therefore matters.
TEST(ChordTrack, ReportsAndTheStyleWithSongSwitch) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Rig r(true, true);
  r.editor().settings.song.link_style = true;
  // A chord alone to begin with, so that adding the section below completes the pair and triggers
  // the first real render.
  r.state().song->set_style_marks({{}, {{0, {0, 0, 0}}}}, section_test(r.editor()));
  r.state().new_section = "Main A";
  add_section(r.editor(), 0);
  ASSERT_EQ(r.editor().messages.size(), 1u);
  // rfind with position 0 is a starts-with test. The last bar number is left open, because it
  // depends on how far the render reached.
  EXPECT_EQ(r.editor().messages[0].rfind("Аккомпанемент (дорожки 9–16) пересчитан: такты 1–", 0), 0u) << r.editor().messages[0];
  // The rendered range ends on a bar line: the bar before it is the last one named.
  EXPECT_FALSE(r.editor().settings.song.link_style);
  // Once the accompaniment is notes in the song, a style playing along would double it. The edit
  // therefore switches link_style off in three places: the setting, the player through one message
  // with on = 0, and the settings file on disk.
  const auto sent = messages_of<sp::StyleWithSong>(r.rig.drain().song);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].on, 0);
  EXPECT_NE(text_of(r.rig.folder() / "styles.json").find("\"link_style\": false"), std::string::npos);

  // An edit that renders nothing new, with link_style on again: it stays on.
  r.editor().messages.clear();
  r.editor().settings.song.link_style = true;
  // The same section at the same tick again. The render gives the notes that are already there, so
  // the report says so and the switch is left alone.
  add_section(r.editor(), 0);
  EXPECT_EQ(r.editor().messages, std::vector<std::string>{"Аккомпанемент не изменился"});
  EXPECT_TRUE(r.editor().settings.song.link_style);

  // A section the style does not have.
  r.editor().messages.clear();
  r.state().new_section = "Intro D";
  // The mark is accepted although the style cannot play it. The name is reported at the end of the
  // usual message, so the user learns why those bars have no new notes.
  add_section(r.editor(), 4 * kBar);
  ASSERT_EQ(r.editor().messages.size(), 1u);
  EXPECT_NE(r.editor().messages[0].find("; в стиле нет секций: Intro D"), std::string::npos) << r.editor().messages[0];

  // One undo of a rendered edit gives the song back as it was.
  const auto before = r.state().song->write();
  r.state().new_chord = {7, 19, 7};
  add_chord(r.editor(), 2 * kBar);
  // Makes sure that the edit changed the bytes at all; without this the comparison after the undo
  // would pass for an edit that did nothing. The mark and the notes rendered from it belong to one
  // step, so a single undo takes both back.
  EXPECT_NE(r.state().song->write(), before);
  EXPECT_EQ(undo(r.state()), std::optional<std::string>("аккорд"));
  EXPECT_EQ(r.state().song->write(), before);

  // The whole render, and with no marks at all.
  r.editor().messages.clear();
  rerender_accompaniment(r.editor());
  EXPECT_EQ(r.editor().messages.size(), 1u);
  Rig empty(true, true);
  // With no marks there is nothing to render from. The call reports that and must not record an
  // empty undo step.
  rerender_accompaniment(empty.editor());
  EXPECT_EQ(empty.editor().messages, std::vector<std::string>{"Аккомпанемент: нет секций и аккордов — пересчитывать нечего"});
  EXPECT_FALSE(empty.state().history->can_undo());

  // Rendering again needs a loaded style and no take in progress. Marks are not part of the
  // condition: the song without any still allows it and answers with the message checked above.
  Rig without(false, true);
  EXPECT_FALSE(can_rerender(without.editor()));
  EXPECT_TRUE(can_rerender(empty.editor()));
  empty.state().take.emplace();
  EXPECT_FALSE(can_rerender(empty.editor()));
}

// While a take exists, the mark operations must not touch the song, but the selection still
// follows them. chord_auto is on and no style is loaded on purpose: an edit that got through would
// report the missing style, so the empty message list is a second proof that none did.
TEST(ChordTrack, ATakeLeavesTheSongAndOnlyMovesTheSelection) {
  Rig r(false, true);
  r.state().song->set_style_marks({{}, {{0, {0, 0, 0}}}}, section_test(r.editor()));
  r.state().chord_sel = chordtrack::Sel::chord(0);
  r.state().take.emplace();
  // A copy of the whole song by value, since a reference would follow any change and compare equal
  // to itself.
  const auto before = *r.state().song;
  chord_delete(r.editor(), chordtrack::Sel::chord(0));
  EXPECT_EQ(*r.state().song, before);
  EXPECT_FALSE(r.state().chord_sel);
  // The chord is still at 0, as the delete was held back. The move is held back too, but the
  // selection goes to the target tick 480.
  move_chord(r.editor(), 0, 480);
  EXPECT_EQ(r.state().chord_sel, chordtrack::Sel::chord(480));
  EXPECT_EQ(*r.state().song, before);
  EXPECT_TRUE(r.editor().messages.empty());
}

TEST(ChordTrack, AddsAtThePositionAndListsMarks) {
  Rig r(false, false);
  // Takes the current frame and puts the playback position in by hand, so the add buttons can be
  // tried at any tick without a running player.
  const auto frame_at = [&](std::uint64_t position) {
    ChordFrame frame = *chord_frame(r.editor());
    frame.position = position;
    return frame;
  };
  // Sections go to bar starts and chords to beats. Position 960 into the bar is exactly half and
  // goes back to the start of bar 5; 700 lies between 480 and 960, nearer to 480. Both take the
  // defaults for new marks, Main A and C.
  add_section_at_position(r.editor(), frame_at(4 * kBar + 960));  // the middle of bar 5
  add_chord_at_position(r.editor(), frame_at(4 * kBar + 700));     // nearest beat: 480 into the bar
  EXPECT_EQ(r.marks(), (StyleMarks{{{4 * kBar, "Main A"}}, {{4 * kBar + 480, {0, 0, 0}}}}));

  r.state().new_chord = {3, 10, 7};
  add_chord(r.editor(), 4 * kBar);
  // Rows are ordered by tick, and at the same tick the section comes before the chord. So the
  // chord added last, at the start of bar 5, is listed between the section and the chord one beat
  // later.
  const auto rows = mark_rows(*chord_frame(r.editor()));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "секция  Main A");
  EXPECT_EQ(rows[1].text, "аккорд  Ebm7/G");
  EXPECT_EQ(rows[2].text, "аккорд  C");
  EXPECT_EQ(rows[1].mark, chordtrack::Sel::chord(4 * kBar));

  // A click on a row's position selects it and sends the player to its bar; "×" deletes.
  r.rig.drain();
  // Both clicks arrive in one call: the first mark is the one to go to, the second the one to
  // delete. The clicked chord stays selected although another row disappears, and the player is
  // sent to the start of the chord's bar, not to the chord, which is 480 ticks further on.
  list_clicks(r.editor(), *chord_frame(r.editor()), rows[2].mark, rows[0].mark);
  EXPECT_EQ(r.state().chord_sel, rows[2].mark);
  const auto locates = messages_of<sp::Locate>(r.rig.drain().song);
  ASSERT_EQ(locates.size(), 1u);
  EXPECT_EQ(locates[0].tick, 4 * kBar);
  EXPECT_TRUE(r.marks().sections.empty());
  EXPECT_EQ(marks_count_text(*chord_frame(r.editor())), "секций 0, аккордов 2");
}

// A mark added or moved in a frame stays selected in the rows drawn after it: they read the marks again.
TEST(ChordTrack, AMarkAddedOrMovedInAFrameStaysSelectedBelow) {
  // One rig serves all the cases, because they build on each other: the chord dragged in the third
  // case is the one added by the second.
  Rig r(false, false);
  struct Case {
    const char* what;
    std::function<void(StyleEditor&, const ChordFrame&)> edit;
    chordtrack::Sel selected;
  };
  const std::vector<Case> cases = {
      {"+ Секция", [](StyleEditor& e, const ChordFrame& f) { add_section_at_position(e, f); }, chordtrack::Sel::section(0)},
      {"+ Аккорд", [](StyleEditor& e, const ChordFrame& f) { add_chord_at_position(e, f); }, chordtrack::Sel::chord(0)},
      {"a chord dragged", [](StyleEditor& e, const ChordFrame&) { move_chord(e, 0, 2 * kBar); }, chordtrack::Sel::chord(2 * kBar)},
  };
  for (const Case& c : cases) {
    std::optional<ChordFrame> frame = chord_frame(r.editor());
    // The count is taken before the edit. The reread compares it with the count afterwards to find
    // out whether the frame's marks are out of date.
    const std::uint64_t seq = marks_seq(r.state());
    c.edit(r.editor(), *frame);
    reread_after_edit(r.editor(), frame, seq);
    // The lookup goes through the frame. With the old marks still in it, the new selection would
    // match no mark, and looking it up would clear it.
    const auto selected = selected_mark(r.state(), *frame);
    ASSERT_TRUE(selected) << c.what;
    EXPECT_EQ(selected->mark, c.selected) << c.what;
    EXPECT_EQ(r.state().chord_sel, c.selected) << c.what;
  }
  // A frame without an edit is kept as it was read.
  std::optional<ChordFrame> frame = chord_frame(r.editor());
  // A position that no real read would give. If the frame were read again without need, this value
  // would be lost.
  frame->position = 12345;
  reread_after_edit(r.editor(), frame, marks_seq(r.state()));
  EXPECT_EQ(frame->position, 12345u);
}

TEST(ChordTrack, ChordPickerAndNames) {
  using song_format::chords::ChordMark;
  // The root is taken modulo 12, so 14 reads as D. Type 34 means no chord and hides both root and
  // bass. The type button has its own caption for it, "cancel", and shows "?" for a type outside
  // the table.
  EXPECT_EQ(chord_text({0, 0, 0}), "C");
  EXPECT_EQ(chord_text({14, 8, 2}), "Dm");
  EXPECT_EQ(chord_text({0, 19, 4}), "C7/E");
  EXPECT_EQ(chord_text({5, 34, 5}), "N.C.");
  EXPECT_EQ(type_caption({0, 34, 0}), "cancel");
  EXPECT_EQ(type_caption({0, 40, 0}), "?");
  EXPECT_EQ(type_caption({0, 2, 0}), "Maj7");
  EXPECT_EQ(bass_caption({2, 0, 2}), "—");
  EXPECT_EQ(bass_caption({2, 0, 10}), "Bb");
  EXPECT_EQ(root_caption({3, 0, 3}), "Eb");

  // A bass equal to the root counts as no separate bass, so it moves along when the root changes.
  // That is also why the bass caption shows a dash then, and why choosing no bass stores the root.
  EXPECT_EQ(picked_root({0, 0, 0}, 7), (ChordMark{7, 0, 7}));  // the bass follows the root
  EXPECT_EQ(picked_root({0, 0, 4}, 7), (ChordMark{7, 0, 4}));  // a separate bass stays
  EXPECT_EQ(picked_bass({7, 0, 4}, std::nullopt), (ChordMark{7, 0, 7}));
  EXPECT_EQ(picked_bass({7, 0, 7}, 11), (ChordMark{7, 0, 11}));
  const auto choices = bass_choices({7, 0, 7});
  // Twelve notes less the root itself, which the dash already stands for.
  EXPECT_EQ(choices.size(), 11u);
  EXPECT_EQ(std::count(choices.begin(), choices.end(), 7), 0);

  Rig plain(false, false);
  // Without a style the list offers the 17 general section names. The section test wants a full
  // name: Fill In BA passes, a bare Outro does not.
  EXPECT_EQ(chord_section_names(plain.editor()).size(), 17u);
  EXPECT_EQ(chord_section_names(plain.editor()).front(), "Intro A");
  EXPECT_FALSE(style_label(plain.editor()));
  EXPECT_TRUE(section_test(plain.editor())("Fill In BA"));
  EXPECT_FALSE(section_test(plain.editor())("Outro"));
}

// With a style loaded the choice comes from the style, in its own order, and leaves out what it
// lacks, such as Intro D. The label shows the file's name without its last extension.
TEST(ChordTrack, TheStylesOwnSectionNames) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Rig r(true, false);
  const auto names = chord_section_names(r.editor());
  EXPECT_EQ(names.front(), "Main A");  // the style's order
  EXPECT_EQ(std::count(names.begin(), names.end(), "Intro D"), 0);
  EXPECT_EQ(style_label(r.editor()), std::optional<std::string>("Стиль: 16beat.S556"));
}

// Covers the row below the track: stepped_mark works out where an arrow leads, and
// apply_mark_edits carries out one frame's edits on the selected mark.
TEST(SelectedMark, StepsRenamesAndDeletes) {
  using Sel = chordtrack::Sel;
  Rig r(false, false);
  SongState& state = r.state();
  // Reads a new frame at each use, because the marks are rewritten several times below and an
  // older frame would still hold the earlier ones.
  const auto frame = [&] { return *chord_frame(r.editor()); };
  state.song->set_style_marks({{{0, "Main A"}, {3 * kBar + 960, "Main B"}}, {{0, {0, 0, 0}}, {100, {2, 8, 2}}, {kBar, {7, 19, 7}}}},
                              section_test(r.editor()));
  state.history.emplace();

  // Chords move by a beat: never below 0; "▶" wins when both were clicked.
  EXPECT_EQ(stepped_mark(frame(), Sel::chord(0), true, false), std::nullopt);
  EXPECT_EQ(stepped_mark(frame(), Sel::chord(100), true, false), std::optional<std::uint64_t>(0));
  EXPECT_EQ(stepped_mark(frame(), Sel::chord(100), true, true), std::optional<std::uint64_t>(580));
  // Sections by a bar: from the middle of bar 4 back to the start of bar 3; not back from bar 1.
  EXPECT_EQ(stepped_mark(frame(), Sel::section(3 * kBar + 960), true, false), std::optional<std::uint64_t>(2 * kBar));
  EXPECT_EQ(stepped_mark(frame(), Sel::section(0), true, false), std::nullopt);
  EXPECT_EQ(stepped_mark(frame(), Sel::section(0), false, true), std::optional<std::uint64_t>(kBar));

  // "▶" onto another chord replaces it.
  state.chord_sel = Sel::chord(100);
  auto selected = selected_mark(state, frame());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->label, "Аккорд Dm на 1:1:100");
  MarkEdits forward;
  forward.forward = true;
  // Puts a chord at 580, exactly one beat after the selected one at 100, so the step forward has
  // something to land on. Written directly, this adds no undo step, but the selected mark must be
  // looked up again.
  state.song->set_style_marks({{{0, "Main A"}}, {{0, {0, 0, 0}}, {100, {2, 8, 2}}, {580, {5, 0, 5}}}}, section_test(r.editor()));
  selected = selected_mark(state, frame());
  apply_mark_edits(r.editor(), frame(), *selected, forward);
  EXPECT_EQ(r.marks().chords, (std::vector<std::pair<std::uint64_t, song_format::chords::ChordMark>>{{0, {0, 0, 0}}, {580, {2, 8, 2}}}));
  EXPECT_EQ(state.chord_sel, Sel::chord(580));
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("сдвинуть аккорд"));

  // The bass back to the root: one step "аккорд".
  state.song->set_style_marks({{{0, "Main A"}}, {{0, {0, 19, 4}}}}, section_test(r.editor()));
  state.chord_sel = Sel::chord(0);
  selected = selected_mark(state, frame());
  MarkEdits bass;
  bass.chord = picked_bass(*selected->chord, std::nullopt);
  // Counted here so that the checks below can ask for one more step, whatever the earlier parts
  // have recorded.
  const auto steps = state.history->undo_steps().size();
  apply_mark_edits(r.editor(), frame(), *selected, bass);
  EXPECT_EQ(r.marks().chords.front().second, (song_format::chords::ChordMark{0, 19, 0}));
  EXPECT_EQ(state.history->undo_steps().size(), steps + 1);
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("аккорд"));

  // A section: the name it has records nothing; its label names its bar.
  state.chord_sel = Sel::section(0);
  selected = selected_mark(state, frame());
  EXPECT_EQ(selected->label, "Секция с такта 1");
  MarkEdits same;
  same.section = "Main A";
  apply_mark_edits(r.editor(), frame(), *selected, same);
  EXPECT_EQ(state.history->undo_steps().size(), steps + 1);
  MarkEdits remove;
  remove.remove = true;
  apply_mark_edits(r.editor(), frame(), *selected, remove);
  EXPECT_TRUE(r.marks().sections.empty());
  EXPECT_FALSE(state.chord_sel);

  // A selection left by an undo that took its mark away is cleared.
  undo(state);
  // Stands for a selection whose mark is gone: no chord is at this tick. The lookup does more than
  // fail, it also resets the stored selection.
  state.chord_sel = Sel::chord(12345);
  EXPECT_FALSE(selected_mark(state, frame()));
  EXPECT_FALSE(state.chord_sel);
}

// The beat follows the denominator, so a step in 6/8 is 240 ticks and 480 leads to 720. In 4/4 the
// same step would lead to 960.
TEST(SelectedMark, InSixEightAChordMovesByAnEighth) {
  const ChordFrame frame = frame_of(song_in(6, 3));
  EXPECT_EQ(stepped_mark(frame, chordtrack::Sel::chord(480), false, true), std::optional<std::uint64_t>(720));
}

}  // namespace
}  // namespace style_editor::song
