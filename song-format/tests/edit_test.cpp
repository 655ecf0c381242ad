// Song edits: notes, setups, sequence numbers ahead of notes, clearing, inserting time, single events, paste.

#include <random>

#include <gtest/gtest.h>

#include "song-format/ops.h"
#include "song-format/song.h"
#include "song-format/tests/song_files.h"
#include "tests/support/shared_files.h"

namespace song_format {
namespace {

using namespace testing;
namespace smf = sty_format::smf;

// A track's events as (tick, status, data1, data2); metas and SysEx as status 0xFF / 0xF0.
std::vector<ChannelMessage> messages(const SongTrack& track) {
  std::vector<ChannelMessage> out;
  for (const auto& e : track.events) {
    if (const auto* c = e.event.channel()) out.push_back({e.event.tick, c->status, c->data1, c->data2});
    else out.push_back({e.event.tick, u8(e.event.meta() ? 0xFF : 0xF0), 0, 0});
  }
  return out;
}

// Key and release velocity keep their low seven bits (200 becomes 72), while the velocity is
// limited to 1..127 (0 becomes 1, 250 becomes 127), because a note-on of velocity 0 would mean a
// release. A length of 0 becomes 1, and the note's own channel gives way to the track's.
TEST(SetNotes, NormalisesNumbersAndKeepsReleaseVelocities) {
  Song song = song_of(0, {track_of({channel(0, 0xB1, 7, 100)}, 0)});
  song.added = 10;
  song.set_notes(1, {Note{100, 0, 200, 0, 5, 200}, Note{0, 50, 60, 250, 1, 64}});
  EXPECT_EQ(messages(song.tracks[1]), (std::vector<ChannelMessage>{
                                          {0, 0xB1, 7, 100}, {0, 0x91, 60, 127}, {50, 0x81, 60, 64}, {100, 0x91, 72, 1}, {101, 0x81, 72, 72}}));
  std::vector<u64> seqs;
  for (const auto& e : song.tracks[1].events) seqs.push_back(e.seq);
  // Notes are numbered in order of their start, not as given: the second one in the list starts at
  // 0 and gets 10, the other gets 12. Each note uses up two numbers, so added goes from 10 to 14.
  // The controller keeps the number it was read with.
  EXPECT_EQ(seqs, (std::vector<u64>{kReadStep, kSeqNoteOn + 10, kSeqNoteOff + 10, kSeqNoteOn + 12, kSeqNoteOff + 12}));
  EXPECT_EQ(song.added, 14u);
  EXPECT_EQ(song.tracks[1].notes(1000), (std::vector<Note>{{0, 50, 60, 127, 1, 64}, {100, 1, 72, 1, 1, 72}}));

  // The same notes again: new numbers, so the song differs.
  const Song before = song;
  song.set_notes(1, song.tracks[1].notes(1000));
  EXPECT_NE(song, before);
  EXPECT_EQ(song.tracks[1].notes(1000), before.tracks[1].notes(1000));
}

// Events of one tick are ordered by sequence number, so the numbers for releases must lie below
// those for note-ons. With the note-on first at 480, the release meant for the earlier note could
// cut the new one of the same key.
TEST(SetNotes, AReleaseAndANoteOnAtOneTickReleaseFirst) {
  Song song;
  song.set_notes(0, {Note{480, 480, 60, 90}, Note{0, 480, 60, 80, 0, 30}});
  EXPECT_EQ(messages(song.tracks[0]), (std::vector<ChannelMessage>{
                                          {0, 0x90, 60, 80}, {480, 0x80, 60, 30}, {480, 0x90, 60, 90}, {960, 0x80, 60, 0}}));
}

TEST(SetNotes, NotesSpreadOverMtrksMoveIntoTheHome) {
  Song song = song_of(1, {track_of({}, 0),
                          track_of({channel(0, 0x92, 60, 1), channel(10, 0x82, 60, 0), channel(20, 0xB2, 1, 1)}, 30),
                          track_of({channel(0, 0x93, 50, 1), channel(10, 0x83, 50, 0)}, 30),
                          track_of({channel(40, 0x92, 61, 1), channel(50, 0x82, 61, 0)}, 60)});
  // Channel 2 has events in MTrks 1 and 3, and the first of them is its home.
  ASSERT_EQ(song.tracks[2].home, 1);
  // Setting the notes writes them anew in the channel's home, so the note of key 61 leaves MTrk 3
  // for MTrk 1, even though the list itself is unchanged.
  song.set_notes(2, song.tracks[2].notes(song.end_tick()));
  for (const auto& e : song.tracks[2].events) EXPECT_EQ(e.home, 1);
  const Song again = parsed(song.write());
  EXPECT_EQ(again.tracks[2].notes(60), song.tracks[2].notes(60));
  for (const auto& e : again.tracks[2].events) EXPECT_EQ(e.home, 1);
  // Channel 3 was not edited, so its two events must still be in MTrk 2.
  EXPECT_TRUE(again.tracks[3].events.size() == 2 && again.tracks[3].events[0].home == 2);
}

TEST(SetNotes, OverlappingNotesOfOneKeySurviveAndSettleInOnePass) {
  KELVANE_REQUIRE_FIXTURES("midi");
  // As read from a file: the same list comes back.
  for (const auto& file : all_files()) {
    SCOPED_TRACE(file.name);
    Song song = parsed(file.bytes);
    for (u8 c = 0; c < 16; ++c) {
      const auto notes = song.tracks[c].notes(song.end_tick());
      song.set_notes(c, notes);
      EXPECT_EQ(song.tracks[c].notes(song.end_tick()), notes);
    }
  }
  // Any list: no note is lost, and after one pass the list stays.
  std::mt19937 rng(3);
  // The seed is fixed, so each run sees the same lists. With only three keys and lengths up to 150
  // within 200 ticks, notes of one key overlap often. The latest possible end is 199 + 150 = 349,
  // so reading up to 1000 cuts nothing off.
  for (int round = 0; round < 200; ++round) {
    std::vector<Note> notes;
    for (int i = int(rng() % 20); i > 0; --i)
      notes.push_back({rng() % 200, 1 + rng() % 150, u8(60 + rng() % 3), u8(1 + rng() % 127), 4, u8(rng() % 128)});
    Song song;
    song.set_notes(4, notes);
    const auto once = song.tracks[4].notes(1000);
    // Only the number of notes is compared with the input: when notes of one key overlap, a
    // release may be paired with another note-on than it was written for, which changes lengths.
    // The list that comes out must then survive a second pass unchanged.
    EXPECT_EQ(once.size(), notes.size());
    song.set_notes(4, once);
    EXPECT_EQ(song.tracks[4].notes(1000), once) << "round " << round;
  }
}

TEST(SeqBeforeNotes, PlacesBetweenWhatPrecedesTheFirstNoteOnAndIt) {
  struct Case {
    const char* what;
    std::vector<smf::TrackEvent> events;
    u64 added;
    u64 seq;
  };
  // Call the raised added count o. With events ahead of the first note-on, the number is the last
  // such event's plus 1 plus o modulo 65536; with a note-on first, it is the note-on's number
  // minus 0x80000 plus o. File events are numbered in steps of 0x100000, so the third case gives
  // 0x100000 - 0x80000 + 5. In the last case o is 65536, whose remainder is 0; a note-on of
  // velocity 0 counts as a release there.
  const std::vector<Case> cases = {
      {"nothing there", {channel(5, 0xB0, 7, 1)}, 0, 1},
      {"controller then note-on", {channel(0, 0xB0, 7, 1), channel(0, 0x90, 60, 1)}, 0, 0x100001 + 1},
      {"a note-on first", {channel(0, 0x90, 60, 1), channel(0, 0xB0, 7, 1)}, 4, 0x100000 - 0x80000 + 5},
      {"no note-on", {channel(0, 0xB0, 7, 1), meta(0, 0x01, "x")}, 0, 0x200000 + 1 + 1},
      {"a note-off is no note-on", {channel(0, 0x80, 60, 1), channel(0, 0x90, 61, 0)}, 65535, 0x200000 + 1 + 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Song song = song_of(0, {track_of(c.events, 10)});
    song.added = c.added;
    EXPECT_EQ(song.seq_before_notes(0, 0), c.seq);
    EXPECT_EQ(song.added, c.added + 1);
  }
  // Placed again and again at one tick, the numbers climb by o each time; short of the note-on they go
  // one above the event before it.
  Song song = song_of(0, {track_of({channel(0, 0xB0, 7, 1), channel(0, 0x90, 60, 1)}, 10)});
  song.added = 100'000;
  std::vector<u64> placed;
  // The gap between the controller and the note-on is 0x100000 wide, and each step takes about
  // 34,500 of it. Some 30 steps fit, so 40 rounds also reach the state where the numbers climb by
  // just one.
  for (int i = 0; i < 40; ++i) {
    placed.push_back(song.seq_before_notes(0, 0));
    // The new events go to channel 1 while the note-on is channel 0's. Both are in the same MTrk,
    // and the number has to fit among the events of all its channels.
    song.tracks[1].events.push_back({placed.back(), channel(0, 0xB1, 7, u8(i)), 0});
    sort_events(song.tracks[1].events);
  }
  // 100,001 modulo 65536 is 34,465, so the first number is 0x100000 + 1 + 34,465, still well below
  // the note-on at 0x200000.
  EXPECT_EQ(placed[0], 0x100000 + 1 + 100'001 % 65536);
  EXPECT_EQ(placed[1], placed[0] + 1 + 100'002 % 65536);
  EXPECT_TRUE(std::is_sorted(placed.begin(), placed.end()) && std::adjacent_find(placed.begin(), placed.end()) == placed.end());
  EXPECT_LT(placed.back(), 0x200000u);
  EXPECT_EQ(placed.back(), placed[38] + 1);

  // Other homes do not count.
  Song two = song_of(1, {track_of({channel(0, 0x90, 60, 1)}, 0), track_of({channel(0, 0xB1, 7, 1)}, 0)});
  // Asked for MTrk 1, the call passes over the note-on in MTrk 0, although it has the same tick
  // and the same number, and goes above the controller in MTrk 1.
  EXPECT_EQ(two.seq_before_notes(1, 0), 0x100000 + 1 + 1);
}

TEST(SetSetup, WritesAheadOfTheNotes) {
  ChannelSetup full;
  full.voice = sty_format::edit::Voice{1, 2, 3};
  full.cc7 = 107, full.cc10 = 110, full.cc91 = 191, full.cc93 = 93, full.cc94 = 94, full.cc74 = 74, full.cc71 = 71;
  full.cc73 = 73, full.cc72 = 72;
  ChannelSetup volume;
  volume.cc7 = 50;
  ChannelSetup voice;
  voice.voice = sty_format::edit::Voice{8, 9, 10};
  ChannelSetup beyond;
  beyond.voice = sty_format::edit::Voice{200, 128, 255};
  beyond.cc10 = 130;
  struct Case {
    const char* what;
    std::vector<smf::TrackEvent> events;
    ChannelSetup setup;
    std::vector<ChannelMessage> after;
  };
  // A bank select takes effect with the next program change, so both bank messages must come
  // before it. Where the file has them after it (program at 2, bank at 3), changing values in
  // place would not do: the old bank messages go and all three stand at tick 2. Messages after the
  // first note are later changes within the song, so the setup is written anew at tick 0. Values
  // above 127 are limited, not masked: 130 becomes 127, where masking would give 2.
  const std::vector<Case> cases = {
      {"empty track, every field", {}, full,
       {{0, 0xB3, 7, 107}, {0, 0xB3, 10, 110}, {0, 0xB3, 91, 127}, {0, 0xB3, 93, 93}, {0, 0xB3, 94, 94}, {0, 0xB3, 74, 74},
        {0, 0xB3, 71, 71}, {0, 0xB3, 73, 73}, {0, 0xB3, 72, 72}, {0, 0xB3, 0, 1}, {0, 0xB3, 32, 2}, {0, 0xC3, 3, 0}}},
      {"volume before the first note changes in place", {channel(0, 0xB3, 7, 1), channel(0, 0xB3, 7, 2), channel(5, 0x93, 60, 1)}, volume,
       {{0, 0xB3, 7, 50}, {0, 0xB3, 7, 2}, {5, 0x93, 60, 1}}},
      {"volume after the first note stays, a new one comes", {channel(5, 0x93, 60, 1), channel(9, 0xB3, 7, 1)}, volume,
       {{0, 0xB3, 7, 50}, {5, 0x93, 60, 1}, {9, 0xB3, 7, 1}}},
      {"bank MSB, LSB, program change in place", {channel(2, 0xB3, 0, 1), channel(2, 0xB3, 32, 1), channel(3, 0xC3, 1), channel(5, 0x93, 60, 1)}, voice,
       {{2, 0xB3, 0, 8}, {2, 0xB3, 32, 9}, {3, 0xC3, 10, 0}, {5, 0x93, 60, 1}}},
      {"program change first: replaced at its tick", {channel(2, 0xC3, 1), channel(3, 0xB3, 0, 1), channel(3, 0xB3, 32, 1), channel(5, 0x93, 60, 1)}, voice,
       {{2, 0xB3, 0, 8}, {2, 0xB3, 32, 9}, {2, 0xC3, 10, 0}, {5, 0x93, 60, 1}}},
      {"at the note's tick: ahead of it", {channel(5, 0xC3, 1), channel(5, 0x93, 60, 1), channel(5, 0xB3, 1, 1)}, voice,
       {{5, 0xB3, 0, 8}, {5, 0xB3, 32, 9}, {5, 0xC3, 10, 0}, {5, 0x93, 60, 1}, {5, 0xB3, 1, 1}}},
      {"after the first note: left alone", {channel(5, 0x93, 60, 1), channel(9, 0xC3, 1)}, voice,
       {{0, 0xB3, 0, 8}, {0, 0xB3, 32, 9}, {0, 0xC3, 10, 0}, {5, 0x93, 60, 1}, {9, 0xC3, 1, 0}}},
      {"values beyond a data byte, new: the highest one", {}, beyond,
       {{0, 0xB3, 10, 127}, {0, 0xB3, 0, 127}, {0, 0xB3, 32, 127}, {0, 0xC3, 127, 0}}},
      {"values beyond a data byte, in place: the highest one",
       {channel(0, 0xB3, 10, 1), channel(0, 0xB3, 0, 1), channel(0, 0xB3, 32, 1), channel(0, 0xC3, 1)}, beyond,
       {{0, 0xB3, 10, 127}, {0, 0xB3, 0, 127}, {0, 0xB3, 32, 127}, {0, 0xC3, 127, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Song song = song_of(0, {track_of(c.events, 10)});
    song.set_setup(3, c.setup);
    EXPECT_EQ(messages(song.tracks[3]), c.after);
    // The setup is also read back from the written file, because it depends on the order of events
    // within a tick, which saving must keep.
    EXPECT_EQ(parsed(song.write()).tracks[3].setup(), song.tracks[3].setup());
  }
}

TEST(SetSetup, InAFormat1SongWithoutHomeMakesTheChannelAnMtrk) {
  Song song = song_of(1, {track_of({}, 0)});
  ChannelSetup volume;
  volume.cc7 = 1;
  song.set_setup(6, volume);
  EXPECT_EQ(song.tracks[6].home, 1);
  EXPECT_EQ(song.tails.size(), 2u);
  // A setup with no field set writes nothing, so it adds no further MTrk.
  song.set_setup(6, ChannelSetup{});
  EXPECT_EQ(song.tails.size(), 2u);
}

// The note of key 60 starts before the range and keeps its release at 600; the one of key 62
// starts inside and goes, including its release at 700 beyond the range. Modulation has the values
// 1, 2 and 3 inside, and only the 3 is carried to 600, where the music goes on with it. The
// program change, the volume and the text stay at their own ticks.
TEST(ClearRange, RemovesNotesAndKeepsTheLastValueOfEachKind) {
  const auto make = [] {
    return song_of(1, {track_of({}, 0),
                       track_of({channel(0, 0x90, 60, 1), channel(100, 0xB0, 1, 1), channel(120, 0xE0, 0, 10),
                                 channel(150, 0xC0, 5), channel(200, 0xB0, 1, 2), channel(250, 0xE0, 0, 20), channel(260, 0xB0, 7, 90),
                                 meta(300, 0x01, "t"), channel(300, 0xB0, 1, 3), channel(300, 0xB0, 11, 3), channel(500, 0x90, 62, 1),
                                 channel(600, 0x80, 60, 64), channel(700, 0x80, 62, 64), channel(1000, 0x90, 64, 1),
                                 channel(1100, 0x80, 64, 64)},
                                1200),
                       track_of({channel(200, 0x91, 70, 1), channel(300, 0x81, 70, 0)}, 1200)});
  };
  Song song = make();
  song.clear_range(100, 600, 0x0001);
  EXPECT_EQ(messages(song.tracks[0]),
            (std::vector<ChannelMessage>{{0, 0x90, 60, 1}, {150, 0xC0, 5, 0}, {260, 0xB0, 7, 90}, {300, 0xFF, 0, 0}, {600, 0xE0, 0, 20},
                                         {600, 0xB0, 1, 3}, {600, 0xB0, 11, 3}, {600, 0x80, 60, 64}, {1000, 0x90, 64, 1}, {1100, 0x80, 64, 64}}));
  // The mask 0x0001 names channel 0 alone, so channel 1's note inside the range is untouched.
  EXPECT_EQ(song.tracks[1], make().tracks[1]);

  // An empty range and a reversed one change nothing, even with all channels selected.
  for (const auto& [from, to] : std::vector<std::pair<u64, u64>>{{600, 600}, {700, 100}}) {
    Song same = make();
    same.clear_range(from, to, 0xFFFF);
    EXPECT_EQ(same, make());
  }
  Song nothing_to_do = make();
  nothing_to_do.clear_range(1150, 1160, 0xFFFF);
  EXPECT_EQ(nothing_to_do, make());  // the notes did not change: they are not written anew
}

TEST(InsertTime, MovesWhatStartsAtOrAfterThePoint) {
  const auto chord_mark = smf::TrackEvent{0, smf::Meta{0x7F, {0x43, 0x7B, 0x01, 0x31, 0x00, 0x7F, 0x7F}}};
  const auto make = [&] {
    return song_of(1, {track_of({meta(0, 0x51, "\x07\xA1\x20"), meta(0, 0x58, "\x04\x02\x18\x08"), marker(0, "Main A"), chord_mark,
                                 meta(0, 0x05, "la"), meta(0, 0x01, "text"), marker(960, "Fill In AA")},
                                1920),
                       track_of({channel(0, 0xB0, 7, 1), channel(0, 0x90, 50, 1), channel(480, 0x90, 60, 1), channel(960, 0xB0, 1, 1),
                                 channel(960, 0x90, 62, 1), channel(1000, 0x80, 62, 9), channel(1440, 0x80, 60, 7), channel(1500, 0x80, 50, 0)},
                                1920)});
  };
  Song song = make();
  song.insert_time(960, 480, 0x0001, false);
  // Notes that began before 960 and sound across it keep their length and their release velocity:
  // key 60 still runs from 480 for 960 ticks. Only key 62, which starts right at the point, moves,
  // together with the modulation there.
  EXPECT_EQ(song.tracks[0].notes(song.end_tick()),
            (std::vector<Note>{{0, 1500, 50, 1, 0, 0}, {480, 960, 60, 1, 0, 7}, {1440, 40, 62, 1, 0, 9}}));
  EXPECT_EQ(song.channel_events(0), (std::vector<ChannelMessage>{{0, 0xB0, 7, 1}, {1440, 0xB0, 1, 1}}));
  EXPECT_EQ(song.events, make().events);
  EXPECT_EQ(song.tails, make().tails);

  Song start = make();
  start.insert_time(0, 100, 0x0001, true);
  std::vector<std::pair<u64, u8>> global;
  for (const auto& e : start.events) global.emplace_back(e.event.tick, e.event.meta()->meta_type);
  // With time inserted at 0, what sets the song up stays there: the tempo, the time signature, the
  // text and, below, channel 0's volume. What belongs to a place in the music moves by 100: the
  // markers, the chord, the lyric and the notes.
  EXPECT_EQ(global, (std::vector<std::pair<u64, u8>>{{0, 0x51}, {0, 0x58}, {0, 0x01}, {100, 0x06}, {100, 0x7F}, {100, 0x05}, {1060, 0x06}}));
  EXPECT_EQ(start.channel_events(0), (std::vector<ChannelMessage>{{0, 0xB0, 7, 1}, {1060, 0xB0, 1, 1}}));
  EXPECT_EQ(start.tracks[0].notes(5000).front(), (Note{100, 1500, 50, 1, 0, 0}));
  EXPECT_EQ(start.tails[0].end_of_track->tick, 2020u);
  EXPECT_EQ(start.tails[1].end_of_track->tick, 2020u);
  for (const auto& e : start.events) EXPECT_EQ(e.event.delta_width, 0);

  Song none = make();
  none.insert_time(10, 0, 0xFFFF, true);
  EXPECT_EQ(none, make());
}

TEST(SetChannelEvent, ChangesTheEventOfThatIdentity) {
  // Channel 2 has an event numbered 0x100000 in MTrk 1 and in MTrk 2.
  const auto make = [] {
    return song_of(1, {track_of({}, 0), track_of({channel(0, 0xB2, 7, 1), channel(5, 0x92, 60, 1)}, 10),
                       track_of({channel(0, 0xB2, 10, 1), channel(5, 0xB2, 11, 1)}, 10)});
  };
  Song song = make();
  // Notes are not edited this way, so note-on and release statuses are refused, as is SysEx, which
  // is no channel message. A refused call must leave the song equal to what it was.
  for (const auto& [status, tick] : std::vector<std::pair<u8, u64>>{{0x90, 0}, {0xF0, 0}, {0x80, 3}}) {
    song.set_channel_event(2, 2, kReadStep, tick, status, 1, 1);
    EXPECT_EQ(song, make());
  }
  song.set_channel_event(2, 2, kReadStep, 0, 0xB2, 10, 1);  // the same values
  EXPECT_EQ(song, make());
  song.set_channel_event(2, 2, 7 * kReadStep, 0, 0xB2, 10, 5);  // nobody
  EXPECT_EQ(song, make());

  // The identity is the MTrk together with the number: MTrk 1 has an event of the same number that
  // must not change. The status 0xC5 keeps its kind but takes channel 2, and 99 is dropped because
  // a program change has one data byte.
  song.set_channel_event(2, 2, kReadStep, 8, 0xC5, 40, 99);  // another channel's status: made channel 2's
  EXPECT_EQ(messages(song.tracks[2]), (std::vector<ChannelMessage>{{0, 0xB2, 7, 1}, {5, 0x92, 60, 1}, {5, 0xB2, 11, 1}, {8, 0xC2, 40, 0}}));
  // Tick 8 is the latest in the list, so the sorted order puts the changed event last. It stays in
  // MTrk 2 although the channel's home is MTrk 1, and it keeps its number.
  const auto& moved = song.tracks[2].events.back();
  EXPECT_EQ(moved.home, 2);
  EXPECT_EQ(moved.seq, kReadStep);
  EXPECT_EQ(parsed(song.write()).channel_events(2), song.channel_events(2));
}

TEST(Paste, CopiesClipsAtTheirPlaces) {
  ops::BarClip clip;
  clip.len = 100;
  clip.parts.push_back({1, {Note{10, 20, 60, 90, 0, 33}}, {{5, 0xB0, 1, 64}}});
  const auto make = [] { return song_of(0, {track_of({channel(0, 0x91, 50, 1), channel(150, 0x81, 50, 0), channel(250, 0x91, 52, 1)}, 300)}); };

  Song once = make();
  // A count of 0 still pastes one copy. The clip's events carry channel 0, but the part names
  // track 1, so the controller arrives as 0xB1 at 100 + 5.
  once.paste(clip, 100, 0, false, false, 0);
  // The note-on at 250 has no release in the file. Pasting rewrites the track's notes and closes
  // it at the song's end, 300, hence its length of 50 although the list is read up to 1000.
  EXPECT_EQ(once.tracks[1].notes(1000), (std::vector<Note>{{0, 150, 50, 1, 1, 0}, {110, 20, 60, 90, 1, 33}, {250, 50, 52, 1, 1, 0}}));
  EXPECT_EQ(once.channel_events(1), (std::vector<ChannelMessage>{{105, 0xB1, 1, 64}}));

  Song twice = make();
  // The two copies lie one clip length apart, at 100..200 and 200..300, so their notes start at
  // 110 and 210.
  twice.paste(clip, 100, 2, true, false, 0);
  // Each copy's range is cleared first: the note at 250 goes, the one from 0 stays.
  EXPECT_EQ(twice.tracks[1].notes(1000), (std::vector<Note>{{0, 150, 50, 1, 1, 0}, {110, 20, 60, 90, 1, 33}, {210, 20, 60, 90, 1, 33}}));
  EXPECT_EQ(twice.channel_events(1), (std::vector<ChannelMessage>{{105, 0xB1, 1, 64}, {205, 0xB1, 1, 64}}));

  Song moved = make();
  // A clip with a single part can be sent to a chosen track, here 5, and the track it came from is
  // not touched.
  moved.paste(clip, 0, 1, false, true, 5);
  EXPECT_EQ(moved.tracks[5].notes(1000), (std::vector<Note>{{10, 20, 60, 90, 5, 33}}));
  EXPECT_EQ(moved.tracks[1], make().tracks[1]);

  ops::BarClip two = clip;
  two.parts.push_back({3, {Note{0, 5, 40, 1}}, {}});
  Song own = make();
  own.paste(two, 0, 1, false, true, 5);  // two parts: each to its own track
  EXPECT_TRUE(own.tracks[5].events.empty());
  EXPECT_EQ(own.tracks[3].notes(100), (std::vector<Note>{{0, 5, 40, 1, 3, 0}}));

  // A clip of length 0 and one without parts do nothing, though clearing is asked for as well.
  for (ops::BarClip empty : {ops::BarClip{0, clip.parts}, ops::BarClip{100, {}}}) {
    Song same = make();
    same.paste(empty, 0, 3, true, false, 0);
    EXPECT_EQ(same, make());
  }
}

TEST(Rescale, TicksNotesAndClipsGoToAnotherResolution) {
  struct Case {
    u64 ticks;
    u16 from, to;
    u64 expected;
  };
  // Ticks go to the nearest one: 1 at 480 is 0.2 at 96 and becomes 0, 3 is 0.6 and becomes 1. A
  // resolution of 0 counts as 1, so 5 becomes 10. The last two cases show that a product which
  // fits 64 bits comes out exactly and a larger one stops at the highest value.
  for (const Case& c : {Case{1920, 480, 96, 384}, Case{100, 480, 96, 20}, Case{1, 480, 96, 0}, Case{3, 480, 96, 1},
                        Case{384, 96, 480, 1920}, Case{7, 96, 96, 7}, Case{5, 0, 2, 10}, Case{kMaxTick, 1, 65535, kMaxTick * 65535},
                        Case{~u64(0), 1, 2, ~u64(0)}})
    EXPECT_EQ(ops::rescaled_ticks(c.ticks, c.from, c.to), c.expected) << c.ticks << " at " << c.from << " to " << c.to;

  // Starts and ends to the nearest tick, never shorter than a tick.
  EXPECT_EQ(ops::rescaled(std::vector<Note>{{100, 480, 60, 90, 2, 5}, {1, 1, 61, 1}, {2, 2, 62, 1}}, 480, 96),
            (std::vector<Note>{{20, 96, 60, 90, 2, 5}, {0, 1, 61, 1}, {0, 1, 62, 1}}));

  ops::BarClip clip;
  clip.len = 3840;
  clip.parts.push_back({1, {Note{960, 480, 60, 90}}, {{160, 0xB0, 1, 64}}});
  ops::BarClip expected = clip;
  expected.len = 768;
  expected.ppq = 96;
  expected.parts[0].notes = {Note{192, 96, 60, 90}};
  expected.parts[0].events = {{32, 0xB0, 1, 64}};
  // The clip's resolution was never set, so it is the default of 480. Every tick is divided by 5,
  // the clip's length included, and the result records its new resolution.
  EXPECT_EQ(ops::rescaled(clip, 96), expected);
  EXPECT_EQ(ops::rescaled(clip, 480), clip);
}

TEST(Edits, TicksStayWithinWhatASaveCanHold) {
  Song song;
  // Start plus length would wrap around 64 bits here, as would the tick of a moved event after the
  // insertion below. Edits have to limit the ticks before adding.
  song.set_notes(0, {Note{~u64(0) - 5, ~u64(0), 60, 1}});
  song.add_channel_events(1, std::vector<ChannelMessage>{{~u64(0), 0xB0, 7, 1}});
  song.insert_time(1, ~u64(0), 0xFFFF, true);
  EXPECT_LE(song.end_tick(), kMaxTick);
  const Bytes bytes = song.write();
  // A delta time in a MIDI file holds at most 0x0FFFFFFF ticks, so a wider gap needs further
  // events to bridge it. The size limit makes sure that a far tick does not fill the file with
  // them.
  EXPECT_LT(bytes.size(), 100'000u);
  EXPECT_EQ(parsed(bytes).end_tick(), song.end_tick());
}

// Bars pasted with "раздвинуть" over the whole song, twice, push the ends of track and the song-wide events of every
// MTrk as far as edits go. The file written stays in proportion to the song, keeps every event's tick and reads
// back as it was written.
TEST(Edits, ASaveStaysInProportionToTheSong) {
  constexpr u64 kBar = 4 * 0x7FFF;  // 4/4 at the finest division
  struct Case {
    const char* name;
    std::size_t mtrks;
    std::vector<smf::TrackEvent> events;  // of every MTrk after the first
    u64 end;                              // where every MTrk ends
  };
  const std::vector<Case> cases = {
      {"36 empty MTrks ending 2048 bars out", 36, {}, 2048 * kBar},
      {"600 empty MTrks ending 2048 bars out", 600, {}, 2048 * kBar},
      {"600 MTrks with a marker in bar 2", 600, {marker(kBar, "x")}, kBar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<smf::Track> mtrks{track_of({meta(0, 0x58, "\x04\x02\x18\x08")}, c.end)};
    for (std::size_t i = 1; i < c.mtrks; ++i) mtrks.push_back(track_of(c.events, c.end));
    Bytes file = header(1, u16(mtrks.size()), 0x7FFF);
    for (const auto& mtrk : mtrks) file = concat({file, track_chunk(mtrk)});
    Song song = parsed(file);
    for (int paste = 0; paste < 2; ++paste) {
      // This is the start of the bar in which the song ends. Inserting 64 times as much there
      // makes the song 65 times as long, so two rounds give a factor of 4225 as far as the tick
      // limit allows.
      const u64 length = song.bar_tick(song.bar_beat(song.end_tick()).bar);
      song.insert_time(length, 64 * length, 0xFFFF, true);
    }
    song.insert_time(0, kMaxTick, 0xFFFF, true);  // and as far as they go

    const Bytes bytes = song.write();
    // The bound is relative to the original file, so with 600 MTrks the cost of the far ticks may
    // not grow out of proportion in each of them.
    EXPECT_LT(bytes.size(), 8 * file.size());
    const Song again = parsed(bytes);
    EXPECT_EQ(again.write(), bytes);
    EXPECT_EQ(again.markers(), song.markers());
  }
}

}  // namespace
}  // namespace song_format
