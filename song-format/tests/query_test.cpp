// Queries of songs and tracks: channel messages, meter and bars, tempo, markers, notes, names, setups.

#include <random>

#include <gtest/gtest.h>

#include "song-format/ops.h"
#include "song-format/song.h"
#include "song-format/tests/song_files.h"

namespace song_format {
namespace {

using namespace testing;
namespace smf = sty_format::smf;

// The payload goes in as given, so a test can pass a short or broken one. Byte one is the
// numerator, byte two the denominator's power of two: {6, 3} is 6/8.
smf::TrackEvent signature(std::uint64_t tick, Bytes data) { return {tick, smf::Meta{0x58, std::move(data)}}; }
smf::TrackEvent tempo(std::uint64_t tick, Bytes data) { return {tick, smf::Meta{0x51, std::move(data)}}; }

TEST(SongQueries, ChannelEventsLeaveOutNotes) {
  // The note-on in channel 0 and the note-off 0x83 in channel 3 must both vanish; 0xA3, key
  // pressure, names a key too but still counts as a channel message.
  const Song song = song_of(0, {track_of({channel(0, 0x90, 60, 1), channel(0, 0xB3, 7, 100), channel(5, 0xE3, 0, 64),
                                          channel(6, 0x83, 60, 0), channel(7, 0xC3, 5), channel(9, 0xA3, 60, 9)},
                                         10)});
  EXPECT_EQ(song.channel_events(3), (std::vector<ChannelMessage>{{0, 0xB3, 7, 100}, {5, 0xE3, 0, 64}, {7, 0xC3, 5, 0}, {9, 0xA3, 60, 9}}));
  const auto ids = song.channel_events_ids(3);
  ASSERT_EQ(ids.size(), 4u);
  // The second value is the place in the MTrk: this controller is read second, after channel 0's
  // note, hence 2 * kReadStep.
  EXPECT_EQ(ids[0], (ChannelEventId{0, 2 * kReadStep, 0, 0xB3, 7, 100}));
  EXPECT_TRUE(song.channel_events(0).empty());
  // The end comes from End of Track at 10, not from the last event at 9.
  EXPECT_EQ(song.end_tick(), 10u);
}

TEST(SongQueries, TimeSignaturesOnePerTickFromZero) {
  struct Case {
    const char* what;
    std::vector<smf::TrackEvent> events;
    std::vector<TimeSignature> signatures;
  };
  // Each expected map opens at tick 0, with 4/4 if no event sets it. The last valid event at a
  // tick wins, and two payload bytes are enough. Numerator 0, power 8 and a one-byte payload leave
  // no entry, while power 7 counts and gives 128.
  const std::vector<Case> cases = {
      {"none", {}, {{0, 4, 4}}},
      {"one later", {signature(960, {3, 3, 24, 8})}, {{0, 4, 4}, {960, 3, 8}}},
      {"two at one tick", {signature(0, {3, 2}), signature(0, {6, 3}), signature(1920, {2, 1})}, {{0, 6, 8}, {1920, 2, 2}}},
      {"broken ones", {signature(0, {0, 2}), signature(0, {4, 8}), signature(0, {5}), signature(0, {7, 7})}, {{0, 7, 128}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(song_of(0, {track_of(c.events, 0)}).time_signatures(), c.signatures);
  }
  // Only global events count.
  const Song channel_meta = song_of(1, {track_of({}, 0), track_of({signature(0, {3, 2}), channel(0, 0x90, 60, 1)}, 10)});
  // The note makes the second MTrk a one-channel one, so its 3/4 belongs to channel 0 and the song
  // keeps 4/4.
  EXPECT_EQ(channel_meta.time_signatures(), (std::vector<TimeSignature>{{0, 4, 4}}));
}

TEST(SongQueries, BarsAndBeats) {
  const Song common = song_of(0, {track_of({}, 0)});
  // Bars and beats count from 0; the third value is ticks into the beat. A 4/4 bar is 4 * 480 =
  // 1920 ticks here, so 2000 lies 80 ticks into bar 1.
  EXPECT_EQ(common.bar_beat(1920), (BarBeat{1, 0, 0}));
  EXPECT_EQ(common.bar_beat(2000), (BarBeat{1, 0, 80}));
  EXPECT_EQ(common.bar_beat(2400), (BarBeat{1, 1, 0}));
  EXPECT_EQ(common.bar_tick(0), 0u);
  EXPECT_EQ(common.bar_tick(3), 5760u);

  // 3/4 from tick 2400, one and a quarter bars in: the short bar counts whole.
  const Song waltz = song_of(0, {track_of({signature(2400, {3, 2})}, 0)});
  EXPECT_EQ(waltz.bar_beat(2400), (BarBeat{2, 0, 0}));
  EXPECT_EQ(waltz.bar_beat(2399), (BarBeat{1, 0, 479}));
  EXPECT_EQ(waltz.bar_tick(2), 2400u);
  EXPECT_EQ(waltz.bar_tick(3), 2400u + 1440);
  // A 3/4 bar is 1440 ticks, so bar 3 starts at 3840, and 500 ticks later is one beat of 480 and
  // 20 more.
  EXPECT_EQ(waltz.bar_beat(2400 + 1440 + 500), (BarBeat{3, 1, 20}));
}

TEST(SongQueries, BarTickAndBarBeatCountBarsAlike) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<smf::TrackEvent> events;
    std::uint64_t tick = 0;
    for (int i = int(rng() % 6); i > 0; --i) {
      // A step of 0 puts two signatures at one tick, and the next line's ranges include numerator
      // 0 and power 8, which the map must drop.
      tick += rng() % 5000;
      events.push_back(signature(tick, {u8(rng() % 20), u8(rng() % 9)}));
    }
    const Song song = song_of(0, {track_of(events, tick)}, u16(1 + rng() % 960));
    for (std::uint64_t bar = 0; bar < 40; ++bar) {
      // bar_beat has to undo bar_tick at each bar start, also where a signature change cuts a bar
      // short or a beat is no whole number of ticks.
      const BarBeat at = song.bar_beat(song.bar_tick(bar));
      ASSERT_EQ(at, (BarBeat{bar, 0, 0})) << "round " << round << " bar " << bar;
    }
  }
}

TEST(SongQueries, TempoMap) {
  struct Case {
    const char* what;
    std::vector<smf::TrackEvent> global;
    std::vector<smf::TrackEvent> channel;
    std::vector<TempoChange> map;
  };
  // Values are microseconds per quarter in three big-endian bytes: 07 A1 20 is 500000. Without a
  // tempo at tick 0 the map opens with 500000, and a later event is listed even if it repeats that
  // value.
  const std::vector<Case> cases = {
      {"none", {}, {}, {{0, 500000}}},
      {"zero and wrong lengths ignored", {tempo(0, {0, 0, 0}), tempo(10, {1, 2}), tempo(20, {1, 2, 3, 4})}, {}, {{0, 500000}}},
      {"largest", {tempo(0, {0xFF, 0xFF, 0xFF})}, {}, {{0, 0xFFFFFF}}},
      {"later first", {tempo(480, {0x07, 0xA1, 0x20})}, {}, {{0, 500000}, {480, 500000}}},
      {"two at one tick: the track's, collected last", {tempo(0, {0, 0, 1}), tempo(0, {0, 0, 2})}, {tempo(0, {0, 0, 3})}, {{0, 3}}},
      {"in a track", {}, {tempo(96, {0, 1, 0})}, {{0, 500000}, {96, 256}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto channel = c.channel;
    // The note gives the second MTrk a channel, so its tempos land in a track and not among the
    // global events. The full name is needed because the local vector hides the helper.
    channel.push_back(sty_format::testing::channel(0, 0x90, 60, 1));
    EXPECT_EQ(song_of(1, {track_of(c.global, 0), track_of(channel, 100)}).tempo_map(), c.map);
  }
}

TEST(SongQueries, MarkersAreTheGlobalMarkerTexts) {
  // A lone 0xC3 is an unfinished UTF-8 sequence and reads as U+FFFD. The spaces around A stay,
  // unlike in a track name.
  const Song song = song_of(1, {track_of({marker(0, " A "), {5, smf::Meta{0x06, {'x', 0xC3}}}}, 0),
                                track_of({marker(0, "channel"), channel(0, 0x90, 60, 1)}, 10)});
  EXPECT_EQ(song.markers(), (std::vector<std::pair<u64, std::string>>{{0, " A "}, {5, "x\xEF\xBF\xBD"}}));
}

TEST(TrackQueries, NotesPairFirstInFirstOutPerKey) {
  struct Case {
    const char* what;
    std::vector<smf::TrackEvent> events;
    std::uint64_t until;
    std::vector<Note> notes;
  };
  // A note is tick, length, key, velocity, channel and release velocity. The first note-off closes
  // the oldest open note of its key, so the pair at 0 and 10 ends at 20 and 30. An open note runs
  // to the given end, 100 - 40 = 60, and no length falls below 1.
  const std::vector<Case> cases = {
      {"two of one key", {channel(0, 0x92, 60, 100), channel(10, 0x92, 60, 90), channel(20, 0x82, 60, 64), channel(30, 0x82, 60, 70)},
       100, {{0, 20, 60, 100, 2, 64}, {10, 20, 60, 90, 2, 70}}},
      {"velocity 0 closes", {channel(0, 0x92, 61, 100), channel(15, 0x92, 61, 0)}, 100, {{0, 15, 61, 100, 2, 0}}},
      {"stray note-off", {channel(0, 0x82, 62, 10), channel(5, 0x92, 62, 50), channel(5, 0x82, 62, 99)}, 100, {{5, 1, 62, 50, 2, 99}}},
      {"open until", {channel(40, 0x92, 63, 1)}, 100, {{40, 60, 63, 1, 2, 0}}},
      {"open past until", {channel(40, 0x92, 63, 1)}, 10, {{40, 1, 63, 1, 2, 0}}},
      {"sorted by tick then key", {channel(0, 0x92, 70, 1), channel(0, 0x92, 65, 1), channel(9, 0x82, 70, 0), channel(9, 0x82, 65, 0)},
       100, {{0, 9, 65, 1, 2, 0}, {0, 9, 70, 1, 2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(song_of(0, {track_of(c.events)}).tracks[2].notes(c.until), c.notes);
  }
}

TEST(TrackQueries, NameIsTheFirstTrackNameTrimmed) {
  // A blank name gives an empty string, while an MTrk with no name event gives nullopt. The notes
  // put each named MTrk in a channel of its own.
  const Song song = song_of(1, {track_of({}, 0), track_of({meta(0, 0x03, "  Bass\t"), meta(1, 0x03, "Other"), channel(0, 0x90, 1, 1)}, 5),
                                track_of({meta(0, 0x03, "   "), channel(0, 0x91, 1, 1)}, 5), track_of({channel(0, 0x92, 1, 1)}, 5),
                                track_of({{0, smf::Meta{0x03, {'B', 0xE9}}}, channel(0, 0x93, 1, 1)}, 5)});
  EXPECT_EQ(song.tracks[0].name(), "Bass");
  EXPECT_EQ(song.tracks[1].name(), "");
  EXPECT_EQ(song.tracks[2].name(), std::nullopt);
  EXPECT_EQ(song.tracks[3].name(), "B\xEF\xBF\xBD");
}

TEST(TrackQueries, SetupIsWhatComesBeforeTheFirstNote) {
  // The last value before the first note wins, so volume is 90 and not 80. Controllers at the
  // note's own tick count even when they follow it in the file; those at tick 20 come too late.
  const Song song = song_of(0, {track_of({channel(0, 0xB4, 32, 3), channel(0, 0xC4, 10), channel(0, 0xB4, 0, 9),
                                          channel(0, 0xB4, 7, 80), channel(0, 0xB4, 7, 90), channel(0, 0xB4, 1, 5),
                                          channel(10, 0xB4, 91, 40), channel(10, 0x94, 60, 1), channel(10, 0xB4, 93, 30),
                                          channel(20, 0xB4, 10, 1), channel(20, 0xC4, 20)},
                                         30)});
  ChannelSetup want;
  want.voice = sty_format::edit::Voice{0, 3, 10};  // the bank MSB after the program change is not part of it
  want.cc7 = 90;
  want.cc91 = 40;
  want.cc93 = 30;  // at the first note's tick
  EXPECT_EQ(song.tracks[4].setup(), want);
  EXPECT_EQ(song.tracks[5].setup(), ChannelSetup{});
}

TEST(Ops, SetupEvents) {
  for (int status = 0x80; status <= 0xEF; ++status) {
    for (int data1 = 0; data1 < 128; ++data1) {
      const bool controller = (status & 0xF0) == 0xB0;
      // A program change counts whatever its data byte. Among the controllers are bank select (0,
      // 32), data entry (6, 38), the parameter numbers with their steps (96 to 101) and the
      // channel mode messages from 120 up.
      const bool setup = (status & 0xF0) == 0xC0 ||
                         (controller && (data1 == 0 || data1 == 6 || data1 == 7 || data1 == 10 || data1 == 32 || data1 == 38 ||
                                         (data1 >= 71 && data1 <= 74) || data1 == 91 || data1 == 93 || data1 == 94 ||
                                         (data1 >= 96 && data1 <= 101) || data1 >= 120));
      EXPECT_EQ(ops::is_setup_event(u8(status), u8(data1)), setup) << std::hex << status << " " << data1;
    }
  }
}

}  // namespace
}  // namespace song_format
