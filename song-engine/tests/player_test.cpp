// The song player's playback: timing by the tempo map, loops, the song end, chase, held notes and edits.

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "song-engine/tests/rig.h"
#include "tests/support/shared_files.h"

namespace song_engine {
namespace {

using namespace testing;
using namespace to_player;

// Three tempo changes, one of them off the beat, and a quarter note on every beat.
Song three_tempos(std::size_t quarters = 48) {
  Song song = empty_song(480);
  add_tempo(song, 0, 500000);
  add_tempo(song, 1920 * 2, 400000);
  add_tempo(song, 1920 * 4 + 240, 750000);
  add_tempo(song, 1920 * 7, 300000);
  add_quarters(song, 0, 0, quarters);
  return song;
}

// The samples at which the song's note-ons are due, in order.
std::vector<double> note_on_samples(const Song& song, double factor) {
  std::vector<double> samples;
  for (const auto& track : song.tracks)
    for (const auto& n : track.notes(song.end_tick())) samples.push_back(sample_of(song, n.tick, factor));
  std::sort(samples.begin(), samples.end());
  return samples;
}

void expect_on_time(const Song& song, std::size_t buffer, double factor) {
  Rig rig(buffer);
  rig.load(song);
  rig.control.send(TempoFactor{factor});
  rig.control.send(Play{});
  rig.frames(std::size_t(sample_of(song, song.end_tick(), factor)) + 2 * buffer);
  const auto due = note_on_samples(song, factor);
  std::vector<double> frames;
  for (const Out& o : rig.note_ons()) frames.push_back(double(o.frame));
  std::sort(frames.begin(), frames.end());
  ASSERT_EQ(frames.size(), due.size()) << "buffer " << buffer << " factor " << factor;
  for (std::size_t i = 0; i < due.size(); ++i)
    ASSERT_NEAR(frames[i], due[i], 1.0) << "note " << i << " buffer " << buffer << " factor " << factor;
  EXPECT_FALSE(rig.player.playing()) << "the song ends";
}

TEST(SongPlayerTiming, EveryNoteArrivesAtTheSampleOfTheTempoMap) {
  for (std::size_t buffer : {64, 256, 1024, 333})
    for (double factor : {0.5, 1.0, 2.0}) expect_on_time(three_tempos(), buffer, factor);
}

TEST(SongPlayerTiming, WalkingBassArrivesAtTheSampleOfItsTempoMap) {
  KELVANE_REQUIRE_FIXTURES("midi");
  std::ifstream in(kelvane::testing::fixture("midi/WalkingBassMidiDB.mid"), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto song = Song::parse(bytes);
  ASSERT_TRUE(song.ok());
  for (std::size_t buffer : {64, 256, 1024, 333})
    for (double factor : {0.5, 1.0, 2.0}) expect_on_time(*song, buffer, factor);
}

TEST(SongPlayerTiming, TheLastNoteOfATenMinuteSongIsStillOnTime) {
  Song song = empty_song(480);
  add_tempo(song, 0, 500000);
  add_tempo(song, 480 * 300 + 7, 512345);
  add_tempo(song, 480 * 700, 433333);
  add_quarters(song, 0, 0, 1300);  // over ten minutes
  ASSERT_GT(sample_of(song, song.end_tick()), 600 * 48000.0);
  for (std::size_t buffer : {64, 1024, 333}) expect_on_time(song, buffer, 1.0);
}

TEST(SongPlayerTiming, ExtremeTemposKeepEveryBlockBounded) {
  for (u32 micros : {1u, 0xFFFFFFu}) {
    Song song = empty_song(480);
    add_tempo(song, 0, micros);
    add_quarters(song, 0, 0, 2000);
    Rig rig(1024);
    rig.load(song);
    rig.control.send(Play{});
    std::size_t most = 0;
    for (int i = 0; i < 200; ++i) {
      const std::size_t before = rig.out.size();
      rig.blocks(1);
      most = std::max(most, rig.out.size() - before);
    }
    if (micros == 1) {
      // The whole song in a few samples: every note and a stop.
      EXPECT_EQ(rig.note_ons().size(), 2000u);
      EXPECT_FALSE(rig.player.playing());
    } else {
      // A quarter lasts 16.8 s: 200 blocks are a few ticks.
      EXPECT_EQ(rig.note_ons().size(), 1u);
      EXPECT_NEAR(double(rig.control.status().position.load()), 200 * 1024 * 480 / (16777215 / 1e6 * 48000), 1.0);
    }
    EXPECT_LE(most, 2000u * 2 + 64);
  }
}

TEST(SongPlayerTiming, TempoFactorIsClampedAndNaNIgnored) {
  Rig rig;
  rig.load(three_tempos());
  rig.control.send(TempoFactor{20});
  rig.blocks(1);
  EXPECT_DOUBLE_EQ(rig.control.status().tempo.load(), 1200.0);
  rig.control.send(TempoFactor{std::nan("")});
  rig.control.send(TempoFactor{0.01});
  rig.blocks(1);
  EXPECT_DOUBLE_EQ(rig.control.status().tempo.load(), 12.0);
}

// A loop from 0 to 1920 over eighth notes with rising keys.
Song eighths(std::size_t count = 32) {
  Song song = empty_song(480);
  std::vector<Note> notes;
  for (std::size_t i = 0; i < count; ++i) notes.push_back(note(i * 240, 300, u8(40 + i)));
  song.set_notes(0, notes);
  return song;
}

TEST(SongPlayerLoop, EventsBelowTheEndPlayAndTheRestOfTheBlockStartsAtTheLoopStart) {
  Rig rig(700);  // the loop end, at frame 96000, lies inside block 137
  rig.load(eighths());
  rig.control.send(SetLoop{1, 0, 1920});
  rig.control.send(Play{});
  rig.seconds(2.5);  // one pass is two seconds
  const auto ons = rig.note_ons();
  ASSERT_GE(ons.size(), 10u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ons[i].event.data1, 40 + i);
    EXPECT_EQ(ons[i].frame, i * 12000);
  }
  // Nothing at or past the loop end; the loop start follows in the same block, the offsets continuing.
  EXPECT_EQ(ons[8].event.data1, 40);
  EXPECT_EQ(ons[8].frame, 96000u);
  EXPECT_EQ(ons[9].frame, 108000u);
  // The last eighth of the pass was released at the wrap, before the loop start sounded.
  const auto off = std::find_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.note_off() && o.event.data1 == 47; });
  ASSERT_NE(off, rig.out.end());
  EXPECT_EQ(off->frame, 96000u);
  EXPECT_EQ(rig.control.status().pass.load(), 0u) << "the pass counts only while recording";
}

TEST(SongPlayerLoop, ThePassGrowsWhileRecording) {
  Rig rig(1000);
  rig.load(eighths());
  rig.control.send(SetLoop{1, 0, 1920});
  rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 0});
  rig.seconds(5);
  EXPECT_EQ(rig.control.status().pass.load(), 2u);
  EXPECT_TRUE(rig.control.status().recording.load());
}

// Runs the work on a thread of 64 KB stack.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  auto call = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(SongPlayerLoop, TinyEmptyAndInvertedLoopsRenderInBoundedTime) {
  struct Case {
    const char* name;
    u16 ppq;
    u32 micros;
    u64 start, end;
  };
  // PPQ 750 at 120 BPM: 32 samples a tick, so 8 ticks are one block of 256.
  const Case cases[] = {{"one tick", 480, 500000, 960, 961},  {"under a sample", 480, 1, 960, 1000},
                        {"exactly a block", 750, 500000, 0, 8}, {"empty", 480, 500000, 960, 960},
                        {"inverted", 480, 500000, 1920, 960}};
  for (const Case& c : cases) {
    Song song = empty_song(c.ppq);
    add_tempo(song, 0, c.micros);
    std::vector<Note> notes;
    for (u64 t = 0; t < 8 * c.ppq; t += 1) notes.push_back(note(t, 1, u8(36 + t % 48)));
    song.set_notes(0, notes);
    // The player is made on the control side, as the band is: the small stack is left to the rendering.
    auto held = std::make_unique<Rig>(256);
    Rig& rig = *held;
    rig.load(song);
    rig.control.send(SetLoop{1, c.start, c.end});
    rig.control.send(Play{});
    on_small_stack([&] {
      for (int i = 0; i < 400; ++i) {
        rig.blocks(1);
        rig.out.clear();
      }
      rig.control.send(Stop{});
      rig.blocks(1);
    });
    EXPECT_EQ(hanging(rig.out), std::nullopt) << c.name;
    const u64 position = rig.control.status().position.load();
    if (c.end > c.start) {
      EXPECT_TRUE(position >= c.start && position <= c.end) << c.name << " at " << position;
    }
  }
}

TEST(SongPlayerLoop, AfterAThousandWrapsEachPassStartsWithinOneSample) {
  Song song = empty_song(480);
  add_tempo(song, 0, 487805);  // 123 BPM: a bar is no whole number of samples
  song.set_notes(0, {note(0, 240, 60), note(960, 240, 64), note(1920, 240, 67)});
  Rig rig(256);
  rig.load(song);
  rig.control.send(SetLoop{1, 0, 1920});
  rig.control.send(Play{});
  const double pass = 1920 / (480 * (60000000.0 / 487805) / (48000 * 60));
  rig.frames(std::size_t(1001 * pass));
  std::vector<Out> starts;
  for (const Out& o : rig.note_ons())
    if (o.event.data1 == 60) starts.push_back(o);
  ASSERT_GE(starts.size(), 1001u);
  for (std::size_t k = 0; k <= 1000; ++k) ASSERT_NEAR(double(starts[k].frame), double(k) * pass, 1.0) << "pass " << k;
  for (const Out& o : rig.note_ons()) ASSERT_NE(o.event.data1, 67) << "the loop end is not played";
}

TEST(SongPlayerEnd, ANoteAtTheEndTickPlaysBeforeTheStopAndTheSongRewinds) {
  Song song = empty_song(480);
  song.set_notes(0, {note(0, 480, 60)});
  song.add_channel_events(0, std::vector<song_format::ChannelMessage>{{480, 0xB0, 7, 99}});
  Rig rig(256);
  rig.load(song);
  rig.control.send(Play{});
  rig.seconds(1);
  ASSERT_FALSE(rig.player.playing());
  EXPECT_EQ(rig.control.status().position.load(), 0u);
  const auto volume = std::find_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.kind() == 0xB0 && o.event.data1 == 7; });
  ASSERT_NE(volume, rig.out.end());
  EXPECT_EQ(volume->frame, 24000u);
  // Then the stop: the pedal up on every routed track.
  EXPECT_EQ(std::count_if(volume, rig.out.end(), [](const Out& o) { return o.kind() == 0xB0 && o.event.data1 == 64; }), 16);
}

// Controllers of every kind on track 2 before tick 960, then a note.
Song chase_song() {
  Song song = empty_song(480);
  std::vector<song_format::ChannelMessage> events;
  for (u8 c = 0; c < 128; ++c) events.push_back({u64(c), 0xB0, c, u8(c / 2)});
  events.push_back({200, 0xB0, 7, 1});  // the later value wins
  events.push_back({300, 0xC0, 5, 0});
  events.push_back({310, 0xD0, 33, 0});
  events.push_back({320, 0xE0, 0, 80});
  song.add_channel_events(2, events);
  song.set_notes(2, {note(960, 480, 60)});
  return song;
}

TEST(SongPlayerChase, LocateSendsTheLastValuesInOrder) {
  Rig rig;
  rig.load(chase_song());
  rig.control.send(Locate{900});
  rig.control.send(Play{});
  rig.blocks(1);
  std::vector<std::pair<u8, u8>> chased;  // (kind, number)
  for (const Out& o : rig.out)
    if (o.channel() == 2 && o.frame == 0) chased.emplace_back(o.kind(), o.kind() == 0xB0 ? o.event.data1 : o.event.data1);
  std::vector<std::pair<u8, u8>> expected = {{0xB0, 0}, {0xB0, 32}, {0xC0, 5}};
  for (u8 c = 1; c <= 119; ++c)
    if (!(c == 6 || c == 32 || c == 38 || (c >= 64 && c <= 69) || (c >= 96 && c <= 101))) expected.emplace_back(0xB0, c);
  for (u8 c : {101, 100, 6, 38}) expected.emplace_back(0xB0, c);
  expected.emplace_back(0xE0, 0);
  expected.emplace_back(0xD0, 33);
  EXPECT_EQ(chased, expected);
  const auto volume = std::find_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.kind() == 0xB0 && o.event.data1 == 7; });
  EXPECT_EQ(volume->event.data2, 1);
  // The bend was chased off centre: a stop centres it.
  rig.control.send(Stop{});
  rig.taken();
  rig.blocks(1);
  EXPECT_TRUE(std::any_of(rig.out.begin(), rig.out.end(), [](const Out& o) {
    return o.channel() == 2 && o.kind() == 0xE0 && o.event.data1 == 0 && o.event.data2 == 0x40;
  }));
}

TEST(SongPlayerNotes, RepeatedNoteOnsNeedAsManyNoteOffsAndStopSendsThem) {
  Song song = empty_song(480);
  // Two note-ons of key 60 before the first note-off.
  song.set_notes(0, {note(0, 1920, 60), note(240, 1920, 60)});
  Rig rig;
  rig.load(song);
  rig.control.send(Play{});
  rig.seconds(0.4);
  ASSERT_EQ(rig.note_ons().size(), 2u);
  rig.control.send(Stop{});
  rig.blocks(1);
  const auto offs = std::count_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.note_off() && o.event.data1 == 60; });
  EXPECT_EQ(offs, 2);
  EXPECT_EQ(hanging(rig.out), std::nullopt);
}

TEST(SongPlayerNotes, ANoteOffReachesTheRouteAndKeyItsNoteOnWentTo) {
  Song song = empty_song(480);
  song.set_notes(0, {note(0, 960, 60), note(960, 480, 60)});
  Rig rig;
  rig.load(song);
  rig.control.send(Transpose{0x0200, 2});
  rig.control.send(Play{});
  rig.seconds(0.25);
  rig.control.send(to_player::Route{1, 5, 9, 0});
  rig.control.send(Transpose{0x0200, -3});
  rig.seconds(1.5);
  const auto out = rig.out;
  ASSERT_GE(out.size(), 3u);
  // On 62 at slot 0 channel 0; its off there too; then 57 on slot 5 channel 9.
  std::vector<std::tuple<std::size_t, u8, u8>> notes;
  for (const Out& o : out)
    if (o.kind() == 0x90 || o.kind() == 0x80) notes.emplace_back(o.slot, o.event.status, o.event.data1);
  const std::vector<std::tuple<std::size_t, u8, u8>> expected = {{0, 0x90, 62}, {0, 0x80, 62}, {5, 0x99, 57}, {5, 0x89, 57}};
  EXPECT_EQ(notes, expected);
}

TEST(SongPlayerNotes, ATransposeChangeReleasesTheOldKeyBeforeTheNewNoteOn) {
  Song song = empty_song(480);
  song.set_notes(0, {note(0, 1920, 60), note(480, 480, 60)});
  Rig rig;
  rig.load(song);
  rig.control.send(Play{});
  rig.seconds(0.25);
  rig.control.send(Transpose{0x0200, 5});
  rig.seconds(0.5);
  std::vector<std::pair<u8, u8>> notes;
  for (const Out& o : rig.out)
    if (o.kind() == 0x90 || o.kind() == 0x80) notes.emplace_back(o.kind(), o.event.data1);
  const std::vector<std::pair<u8, u8>> expected = {{0x90, 60}, {0x80, 60}, {0x90, 65}};
  EXPECT_EQ(notes, expected);
}

// The notes sounding after what the player emitted: (channel, key), as many as their note-ons outnumber offs.
std::vector<std::pair<u8, u8>> sounding(const std::vector<Out>& out) {
  std::map<std::pair<u8, u8>, int> held;
  for (const Out& o : out) {
    if (o.note_on()) ++held[{o.channel(), o.event.data1}];
    else if (o.note_off() && held[{o.channel(), o.event.data1}] > 0) --held[{o.channel(), o.event.data1}];
  }
  std::vector<std::pair<u8, u8>> keys;
  for (const auto& [key, count] : held)
    if (count > 0) keys.push_back(key);
  return keys;
}

// Whether the song has a note of the track and key sounding at the tick.
bool covered(const Song& song, u8 track, u8 key, u64 tick) {
  const auto notes = song.tracks[track].notes(song.end_tick());
  return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.key == key && n.tick <= tick + 1 && tick < n.tick + n.len + 1; });
}

TEST(SongPlayerNotes, NothingHangsAfterStopLocateWrapMutesOrAnEditThatRemovedTheNote) {
  const Song song = [] {
    Song s = empty_song(480);
    for (u8 track = 0; track < 4; ++track) {
      std::vector<Note> notes;
      for (u64 t = 0; t < 7680; t += 240) notes.push_back(note(t + track * 17, 700, u8(50 + track + t / 240)));
      s.set_notes(track, notes);
    }
    return s;
  }();
  Song edited = song;
  edited.set_notes(1, {});  // deleted
  auto moved = edited.tracks[2].notes(edited.end_tick());
  for (auto& n : moved) n.tick += 100;
  edited.set_notes(2, moved);
  auto transposed = edited.tracks[3].notes(edited.end_tick());
  for (auto& n : transposed) n.key += 3;
  edited.set_notes(3, transposed);

  struct Case {
    std::string name;
    std::function<void(Rig&)> action;
    const Song* now;  // the song the sounding notes must belong to; none: nothing may sound
  };
  const std::vector<Case> cases = {
      {"stop", [](Rig& r) { r.control.send(Stop{}); }, nullptr},
      {"mutes", [](Rig& r) { r.control.send(Mutes{0x000F}); }, nullptr},
      {"locate", [](Rig& r) { r.control.send(Locate{3000}); }, &song},
      {"wrap", [](Rig& r) { r.control.send(SetLoop{1, 0, 900}); }, &song},
      {"update", [&](Rig& r) { r.control.update(SongData::from_song(edited)); }, &edited},
  };
  for (const Case& c : cases) {
    Rig rig(256);
    rig.load(song);
    rig.control.send(Play{});
    rig.seconds(0.6);
    c.action(rig);
    rig.seconds(0.7);
    const u64 at = rig.control.status().position.load();
    for (const auto& [channel, key] : sounding(rig.out)) {
      EXPECT_NE(c.now, nullptr) << c.name << ": key " << int(key) << " sounds";
      if (c.now != nullptr) {
        EXPECT_TRUE(covered(*c.now, channel, key, at)) << c.name << ": key " << int(key) << " hangs at " << at;
      }
    }
    rig.control.send(Stop{});
    rig.blocks(1);
    EXPECT_EQ(hanging(rig.out), std::nullopt) << c.name;
  }
}

TEST(SongPlayerNotes, AnUpdateKeepsANoteWhoseReleaseIsStillAhead) {
  Song song = empty_song(480);
  song.set_notes(0, {note(0, 1920, 60)});
  Song edited = song;
  edited.set_notes(1, {note(0, 100, 70)});  // another track changed
  Rig rig;
  rig.load(song);
  rig.control.send(Play{});
  rig.seconds(0.5);
  rig.control.update(SongData::from_song(edited));
  rig.seconds(0.2);
  EXPECT_FALSE(std::any_of(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.note_off(); }));
  rig.seconds(2);
  const auto off = std::find_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.note_off() && o.event.data1 == 60; });
  ASSERT_NE(off, rig.out.end());
  EXPECT_EQ(off->frame, 96000u) << "released by its own note-off";
}

TEST(SongPlayerCommands, SendGoesThroughTheTrackRoute) {
  Rig rig;
  rig.control.send(to_player::Route{1, 254, 3, 4});
  rig.control.send(to_player::Route{0, 1, 1, 5});
  rig.control.send(to_player::Send{4, 0x92, 200, 7});
  rig.control.send(to_player::Send{5, 0x90, 60, 100});  // unrouted
  rig.control.send(to_player::Send{16, 0x90, 60, 100});  // no such track
  rig.blocks(1);
  ASSERT_EQ(rig.out.size(), 1u);
  EXPECT_EQ(rig.out[0].slot, 254u);
  EXPECT_EQ(rig.out[0].event, (engine::event::BlockEvent{0, 0x93, 72, 7}));
  EXPECT_EQ(rig.control.status().sent.load(), 1u);
}

TEST(SongPlayerCommands, AMetronomeWithoutARoutedTrackEndsTheSoundingClick) {
  Song song = empty_song(480);
  add_quarters(song, 0, 0, 32);
  Rig rig;
  rig.load(song);
  rig.control.send(Metronome{1, 9, 76, 77, 100, 1});
  rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 0});
  rig.seconds(0.2);
  const auto clicks = [&] {
    return std::count_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.note_on() && o.channel() == 9; });
  };
  ASSERT_EQ(clicks(), 1);
  rig.control.send(to_player::Route{0, 0, 9, 9});
  rig.seconds(2);
  EXPECT_EQ(clicks(), 1);
  std::vector<Out> click_events;
  std::copy_if(rig.out.begin(), rig.out.end(), std::back_inserter(click_events), [](const Out& o) { return o.channel() == 9; });
  EXPECT_EQ(hanging(click_events), std::nullopt);
}

// What one destination is left with after everything the player sent it: the last value of each pedal and of the
// wheel.
struct Left {
  std::map<u8, u8> pedals;  // controller -> value
  std::optional<std::pair<u8, u8>> bend;
  bool pedal_down() const {
    return std::any_of(pedals.begin(), pedals.end(), [](const auto& p) { return p.second >= 64; });
  }
  bool bent() const { return bend && *bend != std::pair<u8, u8>{0x00, 0x40}; }
};

Left left_at(const std::vector<Out>& out, std::size_t slot, u8 channel) {
  Left left;
  for (const Out& o : out) {
    if (o.slot != slot || o.channel() != channel) continue;
    if (o.kind() == 0xB0 && engine::event::pedal_index(o.event.data1)) left.pedals[o.event.data1] = o.event.data2;
    if (o.kind() == 0xE0) left.bend = {o.event.data1, o.event.data2};
  }
  return left;
}

// Track 1 is silent in bars 1-3 and plays a quarter note on every beat of bars 4-8; with the controls, the sustain,
// sostenuto and soft pedals go down and the wheel is bent just before bar 4, and all come back at bar 9.
Song pedalled(bool controls) {
  Song song = empty_song(480);
  add_quarters(song, 0, 3 * 1920, 20);
  if (controls) {
    song.add_channel_events(0, std::vector<song_format::ChannelMessage>{
                                   {5700, 0xE0, 0x00, 0x50}, {5750, 0xB0, 64, 127}, {5750, 0xB0, 66, 127},
                                   {5750, 0xB0, 67, 127}, {8 * 1920, 0xB0, 64, 0}, {8 * 1920, 0xB0, 66, 0},
                                   {8 * 1920, 0xB0, 67, 0}, {8 * 1920, 0xE0, 0x00, 0x40}});
  }
  return song;
}

// Whenever the player leaves where the song put the pedals and the wheel (a stop, a jump while playing, the loop's
// jump back, a mute) it lifts them and centres the wheel at the track's destination; a track sent elsewhere gets the
// same at its old one. A song without them gets nothing but the stop's sustain.
TEST(SongPlayerControls, LeavingWhereTheSongPutThemLiftsThePedalsAndCentresTheWheel) {
  struct Case {
    std::string name;
    Loop loop;
    std::function<void(Rig&)> action;
    double after;  // seconds rendered after the action
  };
  const std::vector<Case> cases = {
      {"stop", {}, [](Rig& r) { r.control.send(Stop{}); }, 0.5},
      {"a jump back", {}, [](Rig& r) { r.control.send(Locate{0}); }, 0.5},
      {"a jump past the song's release", {}, [](Rig& r) { r.control.send(Locate{9 * 1920}); }, 0.5},
      {"the loop's jump back", Loop{true, 2 * 1920, 5 * 1920}, [](Rig&) {}, 1.5},
      {"a mute", {}, [](Rig& r) { r.control.send(Mutes{0x0001}); }, 0.5},
      {"a route to another slot", {}, [](Rig& r) { r.control.send(to_player::Route{1, 3, 0, 0}); }, 0.5},
      {"a route to the MIDI output", {}, [](Rig& r) { r.control.send(to_player::Route{1, 254, 0, 0}); }, 0.5},
      {"a route off", {}, [](Rig& r) { r.control.send(to_player::Route{0, 0, 0, 0}); }, 0.5},
  };
  for (const bool controls : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (controls ? "" : ", a song without pedals or bends"));
      Rig rig(256);
      rig.load(pedalled(controls));
      if (c.loop.present) rig.control.send(SetLoop{1, c.loop.start, c.loop.end});
      rig.control.send(Locate{2 * 1920});
      rig.control.send(Play{});
      rig.seconds(5);  // half into bar 5, the pedals down
      ASSERT_EQ(left_at(rig.out, 0, 0).pedal_down(), controls);
      c.action(rig);
      rig.seconds(c.after);
      const Left left = left_at(rig.out, 0, 0);
      EXPECT_FALSE(left.pedal_down());
      EXPECT_FALSE(left.bent());
      std::vector<Out> first_slot;
      std::copy_if(rig.out.begin(), rig.out.end(), std::back_inserter(first_slot), [](const Out& o) { return o.slot == 0; });
      EXPECT_EQ(sounding(first_slot), (std::vector<std::pair<u8, u8>>{}));
      if (!controls) {
        for (const Out& o : rig.out) {
          const bool pedal = o.kind() == 0xB0 && engine::event::pedal_index(o.event.data1);
          EXPECT_FALSE(o.kind() == 0xE0 || (pedal && (o.event.data1 != 64 || o.event.data2 != 0))) << ::testing::PrintToString(o);
        }
      }
    }
  }
}

}  // namespace
}  // namespace song_engine
