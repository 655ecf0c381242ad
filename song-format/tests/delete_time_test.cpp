// Deleting time from a song, and the order of the events that deleting and clearing carry onto a tick where others
// stand.

#include <gtest/gtest.h>

#include "song-format/event_kinds.h"
#include "song-format/song.h"
#include "song-format/tests/song_files.h"

namespace song_format {
namespace {

using namespace testing;
namespace smf = sty_format::smf;

constexpr u64 kBar = 1920;  // 4/4 at 480 ticks per quarter
constexpr u64 kStart = 2 * kBar, kEnd = 4 * kBar;  // bars 3-4

smf::TrackEvent tempo(u64 tick, u32 micros) { return {tick, smf::Meta{0x51, {u8(micros >> 16), u8(micros >> 8), u8(micros)}}}; }

// The written file's events of one status type on a channel, as (tick, data1, data2), in written order.
std::vector<std::tuple<u64, u8, u8>> written(const Song& song, u8 status) {
  std::vector<std::tuple<u64, u8, u8>> out;
  for (const auto& e : file_events(parsed(song.write())))
    if (e.status == status) out.emplace_back(e.tick, e.data1, e.data2);
  return out;
}

TEST(DeleteTime, NotesAcrossTheRange) {
  struct Case {
    const char* name;
    Note before;
    std::optional<Note> after;  // none: removed
  };
  const std::vector<Case> cases = {
      {"ends inside: cut at the start", {3000, 2000, 60, 90}, Note{3000, 840, 60, 90}},
      {"reaches past the end: shorter by the cut", {3000, 6000, 61, 90}, Note{3000, 2160, 61, 90}},
      {"starts inside: removed", {4000, 100, 62, 90}, std::nullopt},
      {"starts at the start: removed", {kStart, 10000, 63, 90}, std::nullopt},
      {"after: moves up", {8000, 300, 64, 90}, Note{4160, 300, 64, 90}},
      {"at the end: to the start", {kEnd, 300, 65, 90, 0, 33}, Note{kStart, 300, 65, 90, 0, 33}},
      {"before: unchanged", {1000, 500, 66, 90}, Note{1000, 500, 66, 90}},
      {"ends at the start: unchanged", {3000, 840, 67, 90}, Note{3000, 840, 67, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Song song;
    song.set_notes(0, {c.before, Note{20000, 10, 40, 1}});
    song.delete_time(kStart, kEnd, 0x0001, false);
    std::vector<Note> expected;
    if (c.after) expected.push_back(*c.after);
    expected.push_back(Note{20000 - (kEnd - kStart), 10, 40, 1});
    EXPECT_EQ(song.tracks[0].notes(song.end_tick()), expected);
  }
}

TEST(DeleteTime, KeepsTheLastPerformanceEventOfEachKindAtTheStart) {
  const auto make = [] {
    return song_of(0, {track_of({channel(100, 0xB0, 7, 100), channel(4000, 0xB0, 64, 127), channel(4200, 0xC0, 5),
                                 channel(4500, 0xB0, 1, 10), channel(5000, 0xB0, 64, 0), channel(6000, 0xB0, 1, 20),
                                 channel(6100, 0xE0, 0, 70), meta(6500, 0x01, "cue"), channel(9000, 0xB0, 1, 30),
                                 channel(9000, 0xB1, 11, 5)},
                                9600)});
  };
  Song song = make();
  song.delete_time(kStart, kEnd, 0x0001, false);
  // The pedal's release, the program, the last modulation and the bend carry over; the text moves to the start.
  EXPECT_EQ(song.channel_events(0), (std::vector<ChannelMessage>{{100, 0xB0, 7, 100}, {kStart, 0xC0, 5, 0}, {kStart, 0xB0, 64, 0},
                                                                 {kStart, 0xB0, 1, 20}, {kStart, 0xE0, 0, 70}, {5160, 0xB0, 1, 30}}));
  const auto text = std::find_if(song.events.begin(), song.events.end(), [](const SongEvent& e) { return meta_of(e.event, 0x01); });
  ASSERT_NE(text, song.events.end());
  EXPECT_EQ(text->event.tick, 6500u);  // song-wide (format 0): not moved without the flag
  EXPECT_EQ(song.channel_events(1), make().channel_events(1));  // another track

  Song nothing = make();
  for (const auto& [start, end] : std::vector<std::pair<u64, u64>>{{kEnd, kEnd}, {kEnd, kStart}}) {
    nothing.delete_time(start, end, 0xFFFF, true);
    EXPECT_EQ(nothing, make());
  }
}

TEST(DeleteTime, SongWideEventsOnlyWithTheFlag) {
  const auto make = [] {
    return song_of(1, {track_of({tempo(0, 500000), meta(0, 0x58, "\x04\x02\x18\x08"), marker(kStart, "Main A"), tempo(4000, 600000),
                                 marker(5000, "Fill In AA"), meta(5500, 0x05, "la"), tempo(6000, 400000), meta(7000, 0x01, "text"),
                                 marker(kEnd, "Main B"), tempo(9000, 450000)},
                                9000),
                       track_of({channel(0, 0x90, 60, 90), channel(10000, 0x80, 60, 0)}, 12000), track_of({}, 5000)});
  };
  Song without = make();
  without.delete_time(kStart, kEnd, 0xFFFF, false);
  EXPECT_EQ(without.events, make().events);
  EXPECT_EQ(without.tails, make().tails);
  EXPECT_EQ(without.tracks[0].notes(without.end_tick()), (std::vector<Note>{{0, 6160, 60, 90}}));

  Song with = make();
  with.delete_time(kStart, kEnd, 0xFFFF, true);
  constexpr u64 kCut = kEnd - kStart;
  EXPECT_EQ(with.tempo_map(), (std::vector<TempoChange>{{0, 500000}, {kStart, 400000}, {9000 - kCut, 450000}}));
  EXPECT_EQ(with.markers(), (std::vector<std::pair<u64, std::string>>{{kStart, "Main B"}}));
  std::vector<std::pair<u64, u8>> metas;
  for (const auto& e : with.events) metas.emplace_back(e.event.tick, e.event.meta()->meta_type);
  EXPECT_EQ(metas, (std::vector<std::pair<u64, u8>>{{0, 0x51}, {0, 0x58}, {kStart, 0x51}, {kStart, 0x01}, {kStart, 0x06}, {9000 - kCut, 0x51}}));
  // A later end of track moves up, one inside the range goes to its start.
  EXPECT_EQ(with.tails[0].end_of_track->tick, 9000 - kCut);
  EXPECT_EQ(with.tails[1].end_of_track->tick, 12000 - kCut);
  EXPECT_EQ(with.tails[2].end_of_track->tick, kStart);
}

// A take's events carry added sequence numbers, far above those of the file's own events: carried onto a tick where
// the file has events, they still come first, so the state they carry gives way to what follows there.
TEST(DeleteTime, EventsCarriedOntoATickComeBeforeThoseTheyMeet) {
  const auto make = [] {
    // The file: a pedal release and a tempo at the first tick of bar 5. The take: a pedal press and a tempo in bar 3.
    Song song = song_of(0, {track_of({tempo(0, 500000), channel(0, 0xB0, 7, 100), tempo(kEnd, 600000), channel(kEnd, 0xB0, 64, 0),
                                      channel(kEnd + 100, 0x90, 60, 90), channel(kEnd + 500, 0x80, 60, 0)},
                                     12000)});
    song.add_channel_events(0, std::vector<ChannelMessage>{{5000, 0xB0, 64, 127}});
    song.add_meta(5000, 0x51, {0x06, 0x1A, 0x80});  // 400000
    return song;
  };
  Song deleted = make();
  deleted.delete_time(kStart, kEnd, 0xFFFF, true);
  EXPECT_EQ(written(deleted, 0xB0), (std::vector<std::tuple<u64, u8, u8>>{{0, 7, 100}, {kStart, 64, 127}, {kStart, 64, 0}}));
  EXPECT_EQ(deleted.tempo_map().at(1), (TempoChange{kStart, 600000}));

  // Clearing carries the press to the range's end, where the file's release stands.
  Song cleared = make();
  cleared.clear_range(kStart, kEnd, 0x0001);
  EXPECT_EQ(written(cleared, 0xB0), (std::vector<std::tuple<u64, u8, u8>>{{0, 7, 100}, {kEnd, 64, 127}, {kEnd, 64, 0}}));

  // The identities stay unique, and an event carried onto a tick where it meets nobody keeps its number.
  for (const Song* song : {&deleted, &cleared}) {
    std::vector<u64> seqs;
    for (const auto& e : song->tracks[0].events) seqs.push_back(e.seq);
    for (const auto& e : song->events) seqs.push_back(e.seq);
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(std::adjacent_find(seqs.begin(), seqs.end()), seqs.end());
  }
  Song alone = make();
  alone.delete_time(kStart, kEnd, 0x0001, false);
  Song expected = make();
  const auto press = std::find_if(expected.tracks[0].events.begin(), expected.tracks[0].events.end(),
                                  [](const SongEvent& e) { return e.event.tick == 5000; });
  const auto moved = std::find_if(alone.tracks[0].events.begin(), alone.tracks[0].events.end(), [](const SongEvent& e) {
    return e.event.channel() && e.event.channel()->data1 == 64 && e.event.channel()->data2 == 127;
  });
  ASSERT_NE(moved, alone.tracks[0].events.end());
  EXPECT_NE(moved->seq, press->seq);  // it meets the file's release at the start: numbered below it
  EXPECT_LT(moved->seq, kReadStep * 4);

  Song lone = song_of(0, {track_of({channel(0, 0xB0, 7, 100)}, 9000)});
  lone.add_channel_events(0, std::vector<ChannelMessage>{{5000, 0xB0, 64, 127}});
  const u64 seq = lone.tracks[0].events.back().seq;
  lone.delete_time(kStart, kEnd, 0x0001, false);
  EXPECT_EQ(lone.tracks[0].events.back().seq, seq);
  EXPECT_EQ(lone.tracks[0].events.back().event.tick, kStart);
}

// Events carried onto a tick take the free numbers right below the first of the others there, skipping the numbers
// other events of their MTrk hold, those carried onto its other ticks included; in every MTrk alike.
TEST(DeleteTime, CarriedEventsTakeTheFreeNumbersBelowThoseTheyMeet) {
  // 300 MTrks of texts: one a take added in the deleted bars, one at their end that moves up to meet it, one later.
  constexpr std::size_t kMtrks = 300;
  std::vector<smf::Track> mtrks;
  for (std::size_t i = 0; i < kMtrks; ++i)
    mtrks.push_back(track_of({meta(kStart + 100, 0x01, "take"), meta(kEnd, 0x01, "file"), meta(kEnd + 50, 0x01, "later")}, kEnd + 100));
  Song song = song_of(1, mtrks);
  ASSERT_EQ(song.events.size(), 3 * kMtrks);
  const auto text_of = [](const SongEvent& e) { return std::string(e.event.meta()->data.begin(), e.event.meta()->data.end()); };
  for (auto& e : song.events) {
    if (text_of(e) == "take") e.seq = kSeqMeta + e.home;
    // In every second MTrk the later text holds the number right below the file's one.
    if (text_of(e) == "later" && e.home % 2 == 1) e.seq = 2 * kReadStep - 1;
  }
  sort_events(song.events);
  song.delete_time(kStart, kEnd, 0xFFFF, true);
  std::vector<std::vector<std::pair<std::string, u64>>> per_mtrk(kMtrks);
  for (const auto& e : song.events) per_mtrk[e.home].emplace_back(text_of(e), e.seq);
  for (std::size_t i = 0; i < kMtrks; ++i) {
    const u64 later = i % 2 == 1 ? 2 * kReadStep - 1 : 3 * kReadStep;
    const u64 take = i % 2 == 1 ? 2 * kReadStep - 2 : 2 * kReadStep - 1;
    ASSERT_EQ(per_mtrk[i], (std::vector<std::pair<std::string, u64>>{{"take", take}, {"file", 2 * kReadStep}, {"later", later}}))
        << "MTrk " << i;
  }

  // Clearing carries two controllers of a take onto their own ticks past where edits go, each onto a program change
  // of the file: the second takes the free number below the first one's new number.
  constexpr u64 kFar = kMaxTick + 10;
  Song far = song_of(0, {track_of({channel(0, 0xB0, 7, 100)}, 0)});
  auto& events = far.tracks[0].events;
  const auto at = [](u64 tick, u8 status, u8 data1, u64 seq) { return SongEvent{seq, smf::TrackEvent{tick, smf::Channel{status, data1, 0}}, 0}; };
  events.push_back(at(kFar, 0xC0, 1, 5 * kReadStep));
  events.push_back(at(kFar, 0xB0, 1, kSeqChannel));
  events.push_back(at(kFar + 10, 0xC0, 2, 5 * kReadStep + 1));
  events.push_back(at(kFar + 10, 0xB0, 11, kSeqChannel + 1));
  sort_events(events);
  far.clear_range(kFar - 100, kFar + 100, 0x0001);
  std::vector<std::tuple<u64, u8, u64>> numbered;
  for (const auto& e : events) numbered.emplace_back(e.event.tick, e.event.channel()->data1, e.seq);
  EXPECT_EQ(numbered, (std::vector<std::tuple<u64, u8, u64>>{{0, 7, kReadStep},
                                                              {kFar, 1, 5 * kReadStep - 1},
                                                              {kFar, 1, 5 * kReadStep},
                                                              {kFar + 10, 11, 5 * kReadStep - 2},
                                                              {kFar + 10, 2, 5 * kReadStep + 1}}));
}

}  // namespace
}  // namespace song_format
