// Songs against independent readers: Debian's midicsv, and a strict reader that ends running status at
// meta and SysEx events as the standard says.

#include <deque>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "song-format/ops.h"
#include "song-format/song.h"
#include "song-format/tests/song_files.h"
#include "tests/support/shared_files.h"

namespace song_format {
namespace {

using namespace testing;
namespace midicsv = kelvane::testing::midicsv;

// Drives songs through parse, edit or convert, and write, then compares the bytes as outside
// readers list them with an expectation built apart from the model. Most expectations start from
// the listing of the untouched file: plain helpers reorder, shift or filter it as the operation
// should have done, so a fault shared by the model's reader and writer still shows. Notes are
// paired again from the raw events for the same reason. The comparisons are exact, so the order of
// events at one tick, track numbers and End of Track ticks all count.
#define REQUIRE_MIDICSV() KELVANE_REQUIRE(midicsv::available(), "midicsv is not installed (Debian package midicsv)")

// A refusal is recorded as a non-fatal failure and gives an empty list, so the calling test runs
// on; its later comparisons may then fail as a consequence.
std::vector<FileEvent> midicsv_of(const Bytes& bytes) {
  auto events = midicsv_events(bytes);
  EXPECT_TRUE(events) << "midicsv refused the file";
  return events.value_or(std::vector<FileEvent>{});
}

bool is_end(const FileEvent& e) { return e.status == 0xFF && e.meta_type == 0x2F; }
bool is_channel(const FileEvent& e) { return e.status >= 0x80 && e.status <= 0xEF; }

// Metas that name or route a channel's MTrk: format 0 drops them from one-channel MTrks.
bool names_an_mtrk(const FileEvent& e) {
  return e.status == 0xFF && (e.meta_type == 0x03 || e.meta_type == 0x04 || e.meta_type == 0x20 || e.meta_type == 0x21);
}

// The channel of each one-channel MTrk (after the first) of a format 1 file, by midicsv's track number.
std::map<int, int> one_channel_tracks(const std::vector<FileEvent>& events) {
  // A set per track tells one channel from several: note-ons 0x90 and 0x91 on track 3 give {0, 1},
  // so that track is left out and keeps its names in a conversion. Tracks without channel messages
  // never get an entry.
  std::map<int, std::set<int>> channels;
  for (const auto& e : events)
    if (is_channel(e) && e.track > 1) channels[e.track].insert(e.status & 0x0F);
  std::map<int, int> out;
  for (const auto& [track, set] : channels)
    if (set.size() == 1) out[track] = *set.begin();
  return out;
}

// What a converted file must list, from midicsv's listing of the original file.
std::vector<FileEvent> converted_listing(const std::vector<FileEvent>& original, int from_format, int target) {
  // The latest tick of any track, its End of Track included, because the conversion is expected to
  // close every MTrk there even if its own events stop earlier.
  std::uint64_t end = 0;
  for (const auto& e : original) end = std::max(end, e.tick);
  // Empty for a format 0 source, so no name is dropped on that path.
  const auto owners = from_format == 1 ? one_channel_tracks(original) : std::map<int, int>{};
  std::vector<FileEvent> out;
  if (target == 0) {
    for (const auto& e : original)
      if (!is_end(e) && !(owners.count(e.track) != 0 && names_an_mtrk(e))) out.push_back(e);
    // Stable, so events of one track at one tick keep their file order; between tracks the lower
    // number goes first. Events at (tick 0, track 3), (0, 2), (96, 2) come out as (0, 2), (0, 3),
    // (96, 2).
    std::stable_sort(out.begin(), out.end(), [](const FileEvent& a, const FileEvent& b) {
      return std::tie(a.tick, a.track) < std::tie(b.tick, b.track);
    });
    // Only after the sort, which still needs the original track numbers to break ties.
    for (auto& e : out) e.track = 1;
    out.push_back(FileEvent{1, end, 0xFF, 0, 0, 0x2F, {}});
    return out;
  }
  // Format 0 to 1: the conductor holds everything but channel messages, then one MTrk per channel.
  for (const auto& e : original)
    if (!is_end(e) && !is_channel(e)) out.push_back(e);
  out.push_back(FileEvent{1, end, 0xFF, 0, 0, 0x2F, {}});
  int track = 1;
  // Channels go in ascending order and silent ones take no number: with messages on channels 0 and
  // 9 only, they become tracks 2 and 3.
  for (int c = 0; c < 16; ++c) {
    std::vector<FileEvent> mine;
    for (const auto& e : original)
      if (is_channel(e) && (e.status & 0x0F) == c) mine.push_back(e);
    if (mine.empty()) continue;
    ++track;
    // The track number 0 is a placeholder; the loop below sets it together with those of the
    // channel's events.
    mine.push_back(FileEvent{0, end, 0xFF, 0, 0, 0x2F, {}});
    for (auto& e : mine) e.track = track;
    out.insert(out.end(), mine.begin(), mine.end());
  }
  return out;
}

TEST(SongAndMidicsv, EveryFileListsTheEventsOfTheModel) {
  KELVANE_REQUIRE_FIXTURES("midi");
  REQUIRE_MIDICSV();
  for (const auto& file : all_files()) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(file_events(parsed(file.bytes)), midicsv_of(file.bytes));
  }
}

TEST(SongAndMidicsv, ConvertedFilesListTheSameEventsAndReadStrictly) {
  KELVANE_REQUIRE_FIXTURES("midi");
  REQUIRE_MIDICSV();
  for (const auto& file : all_files()) {
    const Song song = parsed(file.bytes);
    const auto original = midicsv_of(file.bytes);
    for (const u16 target : {u16(0), u16(1)}) {
      SCOPED_TRACE(file.name + " to format " + std::to_string(target));
      const Song converted = song.to_format(target);
      const Bytes bytes = converted.write();
      EXPECT_EQ(parsed(bytes).write(), bytes);  // the save check
      // Converting to the format a song already has must return the file byte for byte. The strict
      // reading is skipped there, since an unchanged file may carry running status that the strict
      // reader refuses.
      if (target == song.format) {
        EXPECT_EQ(bytes, file.bytes);
        continue;
      }
      const auto listed = midicsv_of(bytes);
      EXPECT_EQ(listed, converted_listing(original, song.format, target));
      std::string why;
      // Agreement of the two readers shows that no event in the converted bytes depends on running
      // status surviving a meta or SysEx event.
      const auto strict = read_strictly(bytes, &why);
      ASSERT_TRUE(strict) << why;
      EXPECT_EQ(*strict, listed);
    }
  }
}

// An edit of every kind on every track: notes rewritten, a setup written, bars cleared, time inserted,
// marks set, and every controller changed by its identity.
void edit_everything(Song& song) {
  // Bars count from 0 here, so this is the start of the second bar and also the length of the
  // first; the ranges below are built from it.
  const u64 bar = song.bar_tick(1);
  for (u8 c = 0; c < 16; ++c) {
    if (song.tracks[c].events.empty()) continue;
    // Puts back the same notes it reads: what is exercised is the rewriting of the note events,
    // not a change of music.
    song.set_notes(c, song.tracks[c].notes(song.end_tick()));
    ChannelSetup setup;
    setup.cc7 = 99;
    setup.voice = sty_format::edit::Voice{0, 0, 5};
    song.set_setup(c, setup);
    // Flipping the lowest bit changes every value yet keeps it within 0 to 127: 64 becomes 65 and
    // 127 becomes 126.
    for (const auto& id : song.channel_events_ids(c))
      song.set_channel_event(c, id.home, id.seq, id.tick, id.status, id.data1, u8(id.data2 ^ 1));
  }
  song.clear_range(bar, 2 * bar, 0xFFFF);
  song.insert_time(bar / 2, bar, 0xFFFF, true);
  // The marks are read first and written back as a whole, so those already in the song go through
  // the same path as the two added ones.
  auto marks = song.style_marks(chords::is_section_name);
  marks.set_chord(bar, chords::ChordMark{2, 1, 9});
  marks.set_section(0, "Intro A");
  song.set_style_marks(marks, chords::is_section_name);
  song.add_marker(bar / 3, "Text");
}

TEST(SongAndMidicsv, EditedFilesReadStrictlyAndAgreeWithMidicsv) {
  KELVANE_REQUIRE_FIXTURES("midi");
  REQUIRE_MIDICSV();
  for (const auto& file : all_files()) {
    SCOPED_TRACE(file.name);
    Song song = parsed(file.bytes);
    edit_everything(song);
    const Bytes bytes = song.write();
    EXPECT_EQ(parsed(bytes).write(), bytes);
    const auto listed = midicsv_of(bytes);
    // The expected side is the edited model in memory, so an edit that shows in the model but is
    // lost or reordered in writing fails here.
    EXPECT_EQ(listed, file_events(song));
    std::string why;
    const auto strict = read_strictly(bytes, &why);
    ASSERT_TRUE(strict) << why;
    EXPECT_EQ(*strict, listed);
  }
}

TEST(SongAndMidicsv, RunningStatusOfTheFileStaysOnlyWhereTheFileHadIt) {
  // The made file runs a note-on across a text event and a controller across a SysEx event.
  const Bytes file = made_files()[2].bytes;
  ASSERT_FALSE(read_strictly(file));
  Song song = parsed(file);
  EXPECT_EQ(song.write(), file);

  // A marker between two controllers that share a status: the second one gets its status byte back.
  Song between = parsed(concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0xB0, 0x07, 0x64, 0x60, 0x0A, 0x40, 0x00, 0xFF,
                                                                     0x2F, 0x00})}));
  // The marker splits the gap of 96 ticks: 50 (0x32) before it and 46 (0x2E) after it. The second
  // controller can no longer borrow 0xB0 across the meta event, so one status byte is added.
  between.add_marker(50, "Here");
  const Bytes written = between.write();
  EXPECT_EQ(written, concat({header(0, 1, 96), chunk_of("MTrk", {0x00, 0xB0, 0x07, 0x64, 0x32, 0xFF, 0x06, 0x04, 'H', 'e', 'r',
                                                                 'e', 0x2E, 0xB0, 0x0A, 0x40, 0x00, 0xFF, 0x2F, 0x00})}));
  EXPECT_TRUE(read_strictly(written));
}

// Notes of one channel as the listing gives them, paired first in first out per key, with release velocities.
std::vector<Note> notes_of(const std::vector<FileEvent>& events, u8 channel) {
  std::vector<Note> notes;
  // Holds indices into notes, since the vector may move its elements as it grows. First in first
  // out matters for overlaps: one key struck at 0 and 10 and released at 20 and 30 gives two notes
  // of 20 ticks, where last in first out would give 30 and 10.
  std::map<int, std::deque<std::size_t>> open;
  std::uint64_t end = 0;
  for (const auto& e : events) {
    // Taken before the filter, so events of other channels and End of Track also extend the end
    // used for notes left open.
    end = std::max(end, e.tick);
    // Of the channel messages only 0x80 and 0x90 pass; anything above them is no note event.
    if (!is_channel(e) || (e.status & 0x0F) != channel || (e.status & 0xF0) > 0x90) continue;
    auto& queue = open[e.data1];
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
      queue.push_back(notes.size());
      notes.push_back({e.tick, 0, e.data1, e.data2, channel});
    } else if (!queue.empty()) {
      Note& note = notes[queue.front()];
      queue.pop_front();
      // The ticks are unsigned, so the comparison keeps an earlier release from wrapping to a huge
      // length. A note released at its own tick gets length 1.
      note.len = std::max<std::uint64_t>(e.tick > note.tick ? e.tick - note.tick : 0, 1);
      // A note-on of velocity 0 ends the note but carries no release velocity, hence 0.
      note.off_vel = (e.status & 0xF0) == 0x80 ? e.data2 : 0;
    }
  }
  // Notes never released last to the end of the listing, at least 1 tick. This must come before
  // the sort, which would make the stored indices point at other notes.
  for (auto& [key, queue] : open)
    for (const std::size_t i : queue) notes[i].len = std::max<std::uint64_t>(end - notes[i].tick, 1);
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return std::tie(a.tick, a.key) < std::tie(b.tick, b.key); });
  return notes;
}

TEST(SongAndMidicsv, NoteEditsKeepReleaseVelocities) {
  KELVANE_REQUIRE_FIXTURES("midi");
  REQUIRE_MIDICSV();
  struct Case {
    const char* file;
    u8 channel;
    std::size_t releases_64;  // note-offs of velocity 64 in the file
  };
  for (const Case c : {Case{"WalkingBassMidiDB.mid", 0, 2791}, Case{"drums44DB.mid", 9, 881}}) {
    SCOPED_TRACE(c.file);
    const Bytes file = read_fixture(c.file);
    const auto listed = midicsv_of(file);
    // Pins the fixture's content over all channels; with the next check it makes sure that enough
    // notes have a release velocity that could be lost.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const FileEvent& e) { return (e.status & 0xF0) == 0x80 && e.data2 == 64; }),
              std::ptrdiff_t(c.releases_64));
    const auto before = notes_of(listed, c.channel);
    EXPECT_GT(std::count_if(before.begin(), before.end(), [](const Note& n) { return n.off_vel == 64; }), 800);

    Song same = parsed(file);
    // First the model must pair notes as the listing does; only then does writing them back and
    // listing them again say something about the edit.
    EXPECT_EQ(same.tracks[c.channel].notes(same.end_tick()), before);
    same.set_notes(c.channel, same.tracks[c.channel].notes(same.end_tick()));
    EXPECT_EQ(notes_of(midicsv_of(same.write()), c.channel), before);

    Song cleared = parsed(file);
    const u64 from = cleared.bar_tick(2), to = cleared.bar_tick(4);
    // The mask has one bit per channel: channel 9 gives 0x0200.
    cleared.clear_range(from, to, u16(1u << c.channel));
    auto untouched = before;
    // Only notes that start in the half-open range go. One that starts earlier and sounds into it
    // is expected to keep its full length and release velocity.
    std::erase_if(untouched, [&](const Note& n) { return n.tick >= from && n.tick < to; });
    ASSERT_LT(untouched.size(), before.size());
    EXPECT_EQ(notes_of(midicsv_of(cleared.write()), c.channel), untouched);
  }
}

TEST(SongAndMidicsv, DeletedBarsTakeEverythingLaterUpWithItsReleases) {
  KELVANE_REQUIRE_FIXTURES("midi");
  REQUIRE_MIDICSV();
  const Bytes file = read_fixture("WalkingBassMidiDB.mid");
  Song song = parsed(file);
  const u64 start = song.bar_tick(9), end = song.bar_tick(12);  // bars 10-12
  ASSERT_EQ(end - start, 5760u);
  song.delete_time(start, end, 0xFFFF, true);
  const auto before = midicsv_of(file), after = midicsv_of(song.write());

  // Every other event: those before the bars stay, later ones come 5760 ticks earlier, the markers inside are gone.
  const auto not_notes = [](const std::vector<FileEvent>& events) {
    std::vector<FileEvent> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out), [](const FileEvent& e) { return e.status > 0x9F; });
    return out;
  };
  std::vector<FileEvent> expected;
  std::size_t markers_inside = 0;
  for (FileEvent e : not_notes(before)) {
    if (e.tick >= start && e.tick < end) {
      // The expectation simply drops what lies inside the bars, which is only known to be right
      // for markers; any other kind of event there fails the test.
      EXPECT_EQ(e.meta_type, sty_format::smf::kMarker);
      ++markers_inside;
      continue;
    }
    // End of Track moves too. An event exactly at the end of the deleted range lands on its start.
    if (e.tick >= end) e.tick -= end - start;
    expected.push_back(e);
  }
  EXPECT_GT(markers_inside, 0u);
  EXPECT_EQ(not_notes(after), expected);

  // Notes: later ones earlier, with their release velocities; those sounding into bar 10 end at its start.
  const auto notes_before = notes_of(before, 0), notes_after = notes_of(after, 0);
  std::vector<Note> later, moved_up, earlier_before, earlier_after;
  // Notes that start inside the deleted bars go into neither list, so one that survives makes a
  // comparison below fail.
  for (const Note& n : notes_before) {
    if (n.tick >= end) later.push_back({n.tick - (end - start), n.len, n.key, n.vel, n.channel, n.off_vel});
    if (n.tick < start) earlier_before.push_back(n);
  }
  // Moved notes land at or after the start of the cut, so that tick separates them from the
  // earlier ones.
  for (const Note& n : notes_after) (n.tick >= start ? moved_up : earlier_after).push_back(n);
  EXPECT_EQ(moved_up, later);
  ASSERT_EQ(earlier_after.size(), earlier_before.size());
  for (std::size_t i = 0; i < earlier_after.size(); ++i) {
    const Note& was = earlier_before[i];
    // A note that starts 100 ticks before the cut and lasts 400 is expected to last 100; one that
    // ends before the cut keeps its length.
    EXPECT_EQ(earlier_after[i], (Note{was.tick, std::min(was.len, start - was.tick), was.key, was.vel, was.channel, was.off_vel}));
  }
}

TEST(SongAndMidicsv, SetupsStayAheadOfTheFirstNoteAfterManyPlacements) {
  REQUIRE_MIDICSV();
  Song song = parsed(made_files()[3].bytes);  // format 0, notes at tick 0 on channels 0 and 9
  // Set before the setups are written, so their order against the notes already at tick 0 is
  // tested with a high counter.
  song.added = 100'001;
  ChannelSetup full;
  full.voice = sty_format::edit::Voice{1, 2, 3};
  // The value follows from the controller number, so two controllers written in each other's place
  // would be noticed: number 10 gets 11.
  for (const auto& [number, field] : sty_format::edit::kSetupControllers) full.*field = u8(number + 1);
  for (u8 c = 0; c < 16; ++c) song.set_setup(c, full);

  const auto listed = midicsv_of(song.write());
  std::size_t setups = 0;
  // Shared by all channels: even the setup of channel 15, written last, has to stand ahead of the
  // first note of channel 0.
  bool note_seen = false;
  for (const auto& e : listed) {
    if (e.tick != 0 || !is_channel(e)) continue;
    if ((e.status & 0xF0) == 0x90) note_seen = true;
    if (ops::is_setup_event(e.status, e.data1)) {
      EXPECT_FALSE(note_seen) << "setup event after the first note-on: channel " << (e.status & 0x0F);
      ++setups;
    }
  }
  // 192 events at tick 0, which also catches setups that are missing or written twice.
  EXPECT_EQ(setups, 16u * 12);
  const Song again = parsed(song.write());
  for (u8 c = 0; c < 16; ++c) EXPECT_EQ(again.tracks[c].setup(), full) << "channel " << int(c);
}

TEST(SongAndMidicsv, WrittenMarksAreXfChordEventsAndMarkers) {
  KELVANE_REQUIRE_FIXTURES("midi");
  REQUIRE_MIDICSV();
  Song song = parsed(read_fixture("CabasaEighths.mid"));
  chords::StyleMarks marks;
  marks.set_section(0, "Main A");
  marks.set_section(1920, "Fill In BA");
  marks.set_chord(0, {0, 0, 0});
  marks.set_chord(480, {6, 19, 2});
  marks.set_chord(960, {3, 40, 15});
  song.set_style_marks(marks, chords::is_section_name);

  std::vector<FileEvent> written;
  // Keeps every marker and every 0x7F meta, so the exact comparison also fails if one from before
  // the marks were set remains.
  for (const auto& e : midicsv_of(song.write()))
    if (e.status == 0xFF && (e.meta_type == 0x06 || e.meta_type == 0x7F)) written.push_back(e);
  const auto marker = [](std::uint64_t tick, std::string_view text) { return FileEvent{1, tick, 0xFF, 0, 0, 0x06, Bytes(text.begin(), text.end())}; };
  const auto chord = [](std::uint64_t tick, Bytes data) { return FileEvent{1, tick, 0xFF, 0, 0, 0x7F, std::move(data)}; };
  // At tick 0 the section marker precedes the chord. In the chord data 19 is stored as 0x13, but
  // 40 comes out as 0x22 and not 0x28. A third number of 2 gives 0x32, while 15, and 0 when the
  // first number is also 0, give 0x7F.
  EXPECT_EQ(written, (std::vector<FileEvent>{marker(0, "Main A"), chord(0, {0x43, 0x7B, 0x01, 0x31, 0x00, 0x7F, 0x7F}),
                                             chord(480, {0x43, 0x7B, 0x01, 0x44, 0x13, 0x32, 0x7F}),
                                             chord(960, {0x43, 0x7B, 0x01, 0x23, 0x22, 0x7F, 0x7F}), marker(1920, "Fill In BA")}));
}

}  // namespace
}  // namespace song_format
