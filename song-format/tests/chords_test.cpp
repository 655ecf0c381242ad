// Chord and section marks: XF chord events, section names, the edit view and writing it back.

#include <gtest/gtest.h>

#include "song-format/chords.h"
#include "song-format/song.h"
#include "song-format/tests/song_files.h"
#include "tests/support/shared_files.h"

namespace song_format {
namespace {

using namespace testing;
using chords::ChordMark;
using chords::StyleMarks;
namespace smf = sty_format::smf;

// Checks chord and section marks from the raw bytes up to a whole song. The first tests convert
// single XF chord events in both directions and match section names, the next ones edit a
// StyleMarks value by itself, and the last ones collect marks from a song, set them again and
// write the song out. The song tests share marked_song, whose duplicate and rejected marks show
// which events survive. Expected seq values also pin the order in which new events are numbered.
TEST(XfChord, DecodesRootTypeAndBass) {
  struct Case {
    Bytes data;
    // Empty when the parser must refuse the bytes.
    std::optional<ChordMark> mark;
  };
  // In the root and bass bytes the low digit is the letter, 1 to 7 for C to B, and the high digit
  // the accidental, with 3 as natural. The pitch class is taken modulo 12: 0x77 is B (11) plus 4,
  // so 15 becomes 3, and 0x01 is C minus 3, so 9. A bass that is missing or has no letter falls
  // back to the root.
  const std::vector<Case> cases = {
      {{0x43, 0x7B, 0x01, 0x31, 0x00, 0x7F, 0x7F}, ChordMark{0, 0, 0}},
      {{0x43, 0x7B, 0x01, 0x23, 0x08, 0x7F, 0x7F}, ChordMark{3, 8, 3}},     // E flat
      {{0x43, 0x7B, 0x01, 0x44, 0x13, 0x32, 0x7F}, ChordMark{6, 19, 2}},    // F sharp over D
      {{0x43, 0x7B, 0x01, 0x77, 0x00, 0x7F, 0x7F}, ChordMark{3, 0, 3}},     // B with accidental 7
      {{0x43, 0x7B, 0x01, 0x01, 0x00, 0x7F, 0x7F}, ChordMark{9, 0, 9}},     // C triple flat
      {{0x43, 0x7B, 0x01, 0x56, 0x00, 0x7F, 0x7F}, ChordMark{11, 0, 11}},   // A double sharp
      {{0x43, 0x7B, 0x01, 0x31, 0xC8, 0x35, 0x00, 0x99}, ChordMark{0, 200, 7}},  // any type; bytes after the 7th
      {{0x43, 0x7B, 0x01, 0x35, 0x05}, ChordMark{7, 5, 7}},                 // five bytes: bass = root
      {{0x43, 0x7B, 0x01, 0x35, 0x05, 0x30, 0x7F}, ChordMark{7, 5, 7}},     // bass without a letter
      {{0x43, 0x7B, 0x01, 0x30, 0x00, 0x7F, 0x7F}, std::nullopt},           // root without a letter
      {{0x43, 0x7B, 0x01, 0x38, 0x00, 0x7F, 0x7F}, std::nullopt},           // letter 8
      {{0x43, 0x7B, 0x01, 0x3F, 0x00, 0x7F, 0x7F}, std::nullopt},
      {{0x43, 0x7B, 0x01, 0x31}, std::nullopt},                             // four bytes
      {{0x43, 0x7B, 0x02, 0x31, 0x00, 0x7F, 0x7F}, std::nullopt},
      {{0x43, 0x7C, 0x01, 0x31, 0x00, 0x7F, 0x7F}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing bytes, since all cases share one expectation.
    SCOPED_TRACE(::testing::PrintToString(c.data));
    EXPECT_EQ(parse_xf_chord(c.data), c.mark);
  }
}

TEST(XfChord, WritesTheNoteBytesAndLimitsTheType) {
  struct Case {
    ChordMark mark;
    Bytes data;
  };
  // Pitch classes beyond 11 wrap: root 15 is written as 3, E flat. A bass equal to the root is
  // written as 0x7F, and that is judged after wrapping, so bass 18 over root 6 counts as equal.
  // Types above 34 are written as 34, although the parser accepts any type.
  const std::vector<Case> cases = {
      {{0, 0, 0}, {0x43, 0x7B, 0x01, 0x31, 0x00, 0x7F, 0x7F}},
      {{6, 19, 2}, {0x43, 0x7B, 0x01, 0x44, 0x13, 0x32, 0x7F}},
      {{6, 0, 18}, {0x43, 0x7B, 0x01, 0x44, 0x00, 0x7F, 0x7F}},   // bass 18: the root's pitch class
      {{10, 40, 8}, {0x43, 0x7B, 0x01, 0x27, 0x22, 0x26, 0x7F}},  // type 40 written as 34
      {{15, 34, 1}, {0x43, 0x7B, 0x01, 0x23, 0x22, 0x41, 0x7F}},
  };
  for (const auto& c : cases) EXPECT_EQ(chords::xf_chord_data(c.mark), c.data);

  // The character codes are the expected root bytes for pitch classes 0 to 11: '1' is 0x31, a
  // natural C, and 'D' is 0x44, F sharp. This fixes which of two spellings the writer picks for
  // each black key.
  const std::string_view letters = "1A2#34D5&6'7";
  for (u8 root = 0; root < 12; ++root) {
    EXPECT_EQ(chords::xf_chord_data({root, 1, root})[3], u8(letters[root]));
    // Type 33 lies below the limit of 34, so it must survive the round trip. When bass and root
    // are equal, the 0x7F written is read back as the root.
    for (u8 bass = 0; bass < 12; ++bass)
      EXPECT_EQ(parse_xf_chord(chords::xf_chord_data({root, 33, bass})), (ChordMark{root, 33, bass}));
  }
}

TEST(SectionNames, ExactlySeventeen) {
  const std::vector<std::string> names = {"Intro A",  "Intro B",  "Intro C",    "Intro D",    "Main A",     "Main B",
                                          "Main C",   "Main D",   "Ending A",   "Ending B",   "Ending C",   "Ending D",
                                          "Fill In AA", "Fill In BB", "Fill In CC", "Fill In DD", "Fill In BA"};
  for (const auto& name : names) EXPECT_TRUE(chords::is_section_name(name)) << name;
  // Near misses: other case, stray or doubled spaces, a fill pair in the wrong order, and names
  // cut short. Matching is exact, with no trimming.
  for (const char* miss : {"main a", "MAIN A", "Main E", "Main A ", " Main A", "Main  A", "Fill In AB", "Fill In",
                           "Intro", "SInt", "SFF1", "Ending", ""})
    EXPECT_FALSE(chords::is_section_name(miss)) << miss;
}

TEST(StyleMarks, OneMarkPerTickInOrder) {
  StyleMarks marks;
  // Unsorted on purpose, with two sections at 960 and two chords at 480. The one given later wins,
  // so Fill In BB and root 4 stay.
  marks.sections = {{960, "Main B"}, {0, "Main A"}, {960, "Fill In BB"}, {480, "Intro A"}};
  marks.chords = {{480, {2, 0, 2}}, {480, {4, 0, 4}}, {0, {0, 0, 0}}};
  marks.normalize();
  EXPECT_EQ(marks.sections, (decltype(marks.sections){{0, "Main A"}, {480, "Intro A"}, {960, "Fill In BB"}}));
  EXPECT_EQ(marks.chords, (decltype(marks.chords){{0, {0, 0, 0}}, {480, {4, 0, 4}}}));

  // 480 already has a section, which is replaced; 240 and 100 are free, so marks are inserted
  // there in tick order.
  marks.set_section(480, "Intro B");
  marks.set_section(240, "Main C");
  marks.set_chord(100, {7, 1, 7});
  EXPECT_EQ(marks.sections, (decltype(marks.sections){{0, "Main A"}, {240, "Main C"}, {480, "Intro B"}, {960, "Fill In BB"}}));
  EXPECT_EQ(marks.chords, (decltype(marks.chords){{0, {0, 0, 0}}, {100, {7, 1, 7}}, {480, {4, 0, 4}}}));

  const StyleMarks before = marks;
  // The chord at the target, tick 0, must survive a move that finds nothing to move.
  marks.move_chord(50, 0);  // nothing at 50
  marks.move_section(1, 2);
  EXPECT_EQ(marks, before);
  marks.move_chord(100, 480);  // onto a chord: replaces it
  // Moving past the other marks must also reorder the list, so Main A goes from first to last.
  marks.move_section(0, 2000);
  EXPECT_EQ(marks.chords, (decltype(marks.chords){{0, {0, 0, 0}}, {480, {7, 1, 7}}}));
  EXPECT_EQ(marks.sections, (decltype(marks.sections){{240, "Main C"}, {480, "Intro B"}, {960, "Fill In BB"}, {2000, "Main A"}}));

  std::vector<std::pair<std::uint64_t, int>> list;
  // Tick 5 comes twice with the same value, so this shows that no second entry appears, not which
  // value wins.
  for (const std::uint64_t tick : {5u, 1u, 9u, 5u, 0u}) chords::put(list, tick, int(tick) * 10);
  EXPECT_EQ(list, (std::vector<std::pair<std::uint64_t, int>>{{0, 0}, {1, 10}, {5, 50}, {9, 90}}));
}

// The bass byte 0x7F carries no letter, so these chords read back with bass equal to root.
smf::TrackEvent chord_event(std::uint64_t tick, u8 root_byte, u8 type = 0) {
  return {tick, smf::Meta{0x7F, {0x43, 0x7B, 0x01, root_byte, type, 0x7F, 0x7F}}};
}

// Format 1: marks in the conductor and in a channel MTrk.
Song marked_song() {
  // The conductor has two equal chords at tick 0 and the track a third one there. Verse is not a
  // section name, and the last marker ends in 0xFF, which is not valid UTF-8. Tests below count on
  // the order of these events, because it determines their seq.
  return parsed(concat({header(1, 2, 480),
                        track_chunk(track_of({marker(0, "Main A"), chord_event(0, 0x31), chord_event(0, 0x31),
                                              marker(960, "Verse"), chord_event(960, 0x32), marker(1920, "Main A")},
                                             1920)),
                        track_chunk(track_of({channel(0, 0x90, 60, 100), chord_event(0, 0x34), marker(480, "Fill In AA"),
                                              channel(480, 0x80, 60, 0), {480, smf::Meta{0x06, {'M', 'a', 'i', 'n', 0xFF}}}},
                                             1920))}));
}

TEST(SongMarks, CollectedGlobalFirstThenTracksOnePerTick) {
  const Song song = marked_song();
  // The predicate decides which marker texts count as sections; chords are collected whatever it
  // says.
  const StyleMarks marks = song.style_marks(chords::is_section_name);
  // Three chords at tick 0: the track's, collected last, stays.
  EXPECT_EQ(marks.chords, (decltype(marks.chords){{0, {5, 0, 5}}, {960, {2, 0, 2}}}));
  EXPECT_EQ(marks.sections, (decltype(marks.sections){{0, "Main A"}, {480, "Fill In AA"}, {1920, "Main A"}}));

  // The predicate sees decoded text: the 0xFF byte arrives as the replacement character U+FFFD,
  // three bytes in UTF-8. Fill In AA at the same tick is refused here, so it does not compete with
  // that marker.
  const auto verse = [](std::string_view text) { return text == "Verse" || text == "Main\xEF\xBF\xBD"; };
  const StyleMarks own = song.style_marks(verse);
  EXPECT_EQ(own.sections, (decltype(own.sections){{480, "Main\xEF\xBF\xBD"}, {960, "Verse"}}));
}

TEST(SongMarks, SettingTheMarksASongHasChangesNothing) {
  KELVANE_REQUIRE_FIXTURES("midi");
  std::vector<NamedFile> files = all_files();
  for (auto& file : files) {
    SCOPED_TRACE(file.name);
    Song song = parsed(file.bytes);
    // Copied first, because set_style_marks changes the song itself. Equality can hold only where
    // no tick has surplus marks; marked_song does lose events in the next test.
    const Song before = song;
    song.set_style_marks(song.style_marks(chords::is_section_name), chords::is_section_name);
    EXPECT_EQ(song, before);
  }
}

TEST(SongMarks, SettingMarksKeepsUnchangedEventsAndAddsOnlyNewOnes) {
  Song song = marked_song();
  StyleMarks marks = song.style_marks(chords::is_section_name);
  song.set_style_marks(marks, chords::is_section_name);
  // The chords dropped at tick 0 and the second of two equal events are gone; the Verse marker stays.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> global;  // (tick, seq)
  for (const auto& event : song.events) global.emplace_back(event.event.tick, event.seq);
  // Kept events retain the seq they were read with, the multiples of kReadStep for their place in
  // the MTrk. The gap at 2 and 3 is the two conductor chords, which lost to the track's chord at
  // tick 0.
  EXPECT_EQ(global, (decltype(global){{0, 1 * kReadStep}, {960, 4 * kReadStep}, {960, 5 * kReadStep}, {1920, 6 * kReadStep}}));
  EXPECT_EQ(song.tracks[0].events.size(), 5u);  // two notes, the chord and section marks, the rejected marker
  // Removing surplus marks adds no event, so the counter stays at 0.
  EXPECT_EQ(song.added, 0u);

  // An identical mark must match the event already there, or added would reach 3 below.
  marks.set_chord(960, {2, 0, 2});     // unchanged
  marks.set_chord(1440, {9, 3, 4});    // new
  marks.move_section(480, 720);        // the track's marker goes, a new one comes
  // The sections are in tick order at 0, 720 and 1920, so index 2 is the last Main A.
  marks.sections.erase(marks.sections.begin() + 2);  // Main A at 1920 goes
  song.set_style_marks(marks, chords::is_section_name);
  EXPECT_EQ(song.style_marks(chords::is_section_name), marks);
  EXPECT_EQ(song.added, 2u);
  // One fewer than before: the moved section leaves the track and comes back as a global event.
  EXPECT_EQ(song.tracks[0].events.size(), 4u);
  const auto& added_section = *std::find_if(song.events.begin(), song.events.end(), [](const SongEvent& e) { return e.event.tick == 720; });
  // The new section has offset 0 and the new chord offset 1, so sections are added before chords.
  // Home 0 puts the section into the first MTrk.
  EXPECT_EQ(added_section.seq, kSeqMeta);
  EXPECT_EQ(added_section.home, 0);
  const auto& added_chord = *std::find_if(song.events.begin(), song.events.end(), [](const SongEvent& e) { return e.event.tick == 1440; });
  EXPECT_EQ(added_chord.seq, kSeqMeta + 1);
  // Root 9 is A, 0x36; type 3 stays as it is; bass 4 is E, 0x33.
  EXPECT_EQ(added_chord.event.meta()->data, (Bytes{0x43, 0x7B, 0x01, 0x36, 0x03, 0x33, 0x7F}));
  // The marks must also survive writing and reading, which gives the new events their places in
  // the file.
  EXPECT_EQ(parsed(song.write()).style_marks(chords::is_section_name), marks);
}

TEST(SongMarks, AddMarkerAppendsAGlobalMarker) {
  Song song;
  song.add_marker(96, "Chorus");
  song.add_marker(0, "Intro");
  // An assertion, because events[0] is read below.
  ASSERT_EQ(song.events.size(), 2u);
  EXPECT_EQ(song.markers(), (std::vector<std::pair<u64, std::string>>{{0, "Intro"}, {96, "Chorus"}}));
  // The marker at tick 0 was added second but sorts first, so the number follows the order of the
  // calls, not the ticks.
  EXPECT_EQ(song.events[0].seq, kSeqMeta + 1);
  EXPECT_EQ(song.added, 2u);
}

}  // namespace
}  // namespace song_format
