// Bar clips pasted writing each track once give the very song that pasting them copy by copy gives: the same notes,
// events, sequence numbers, MTrks and counter; on overlapping notes, replacing and mixing, retargeted, in both formats.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "song-format/by_tick.h"
#include "song-format/ops.h"
#include "song-format/song.h"
#include "song-format/tests/song_files.h"

namespace song_format::paste_test {
namespace {

using namespace song_format::testing;
namespace smf = sty_format::smf;

struct Paste {
  u64 at = 0;
  u32 times = 1;
  bool replace = false;
  bool retarget = false;
  u64 target = 0;
};

// Pastes the clip both ways; whether it was written track by track.
bool compare(const Song& song, const ops::BarClip& clip, const Paste& p) {
  Song expected = song;
  ops::paste_copy_by_copy(expected, clip, p.at, p.times, p.replace, p.retarget, p.target);
  Song once = song;
  const bool written_once = ops::paste_tracks_once(once, clip, p.at, p.times, p.replace, p.retarget, p.target);
  Song pasted = song;
  pasted.paste(clip, p.at, p.times, p.replace, p.retarget, p.target);
  EXPECT_EQ(pasted, expected);
  if (written_once) EXPECT_EQ(once, expected);
  else EXPECT_EQ(once, song) << "refused, it changes nothing";
  return written_once;
}

// A bar of 4/4 at 480 per quarter.
constexpr u64 kBar = 1920;

// Six bars on tracks 1, 2 and 10 with a tempo, a time signature and two markers, in one MTrk or one per track.
Song made_song(u16 format) {
  std::vector<smf::TrackEvent> conductor = {meta(0, 0x51, "\x07\xA1\x20"), meta(0, 0x58, "\x04\x02\x18\x08"),
                                            marker(0, "Main A"), marker(4 * kBar, "Main B")};
  // Track 1: a chord, two notes of one key overlapping with other release velocities, a note held across bars 1-6,
  // notes ending where the copies meet, the pedal and a voice before the paste, notes after it, and notes in bar 5 that
  // end where a copy's notes of their key end.
  std::vector<smf::TrackEvent> one = {
      channel(0, 0xC0, 5),          channel(0, 0xB0, 7, 100),     channel(0, 0x90, 60, 90),   channel(0, 0x90, 64, 80),
      channel(0, 0x90, 67, 70),     channel(0, 0x90, 48, 60),     channel(100, 0xB0, 64, 127), channel(240, 0x90, 62, 50),
      channel(300, 0x90, 62, 51),   channel(480, 0x80, 60, 10),   channel(480, 0x80, 64, 11), channel(480, 0x80, 67, 12),
      channel(600, 0x80, 62, 64),   channel(600, 0x80, 62, 0),    channel(900, 0xB0, 64, 0),  channel(1800, 0x90, 72, 99),
      channel(1920, 0x80, 72, 7),   channel(2000, 0x90, 62, 40),  channel(2100, 0x80, 62, 3), channel(3840, 0x90, 62, 33),
      channel(3900, 0x90, 62, 34),  channel(5000, 0x80, 62, 1),   channel(5100, 0x80, 62, 2), channel(11520, 0x80, 48, 0),
      channel(8000, 0x90, 60, 20),  channel(8100, 0x80, 60, 0),
      // Notes of bar 5 that end with a copy's notes of their key, one starting with it, one after it.
      channel(0, 0x90, 65, 70),     channel(480, 0x80, 65, 90),   channel(7920, 0x90, 65, 71), channel(8160, 0x80, 65, 10),
      channel(0, 0x90, 66, 70),     channel(240, 0x80, 66, 90),   channel(7680, 0x90, 66, 72), channel(7920, 0x80, 66, 20)};
  // Track 2: notes only in bar 1; track 10: drums on every eighth of bars 1-2 with short notes.
  std::vector<smf::TrackEvent> two = {channel(0, 0x91, 50, 100), channel(960, 0x81, 50, 0), channel(960, 0x91, 50, 90),
                                      channel(1920, 0x81, 50, 0)};
  std::vector<smf::TrackEvent> drums;
  for (u64 eighth = 0; eighth < 16; ++eighth) {
    drums.push_back(channel(eighth * 240, 0x99, eighth % 4 == 0 ? 36 : 42, 100));
    drums.push_back(channel(eighth * 240 + 30, 0x89, eighth % 4 == 0 ? 36 : 42, 0));
  }
  const auto sorted = [](std::vector<smf::TrackEvent> events) {
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    return events;
  };
  if (format == 0) {
    std::vector<smf::TrackEvent> all = conductor;
    for (const auto* list : {&one, &two, &drums}) all.insert(all.end(), list->begin(), list->end());
    return song_of(0, {track_of(sorted(all), 6 * kBar)});
  }
  return song_of(1, {track_of(conductor, 6 * kBar), track_of(sorted(one), 6 * kBar), track_of(two, 2 * kBar),
                     track_of(drums, 2 * kBar)});
}

// Bars first to last (from 0) of the tracks of the mask, as the bar operations copy them.
ops::BarClip copied(const Song& song, u64 first, u64 last, u16 mask) {
  ops::BarClip clip;
  const u64 start = first * kBar, end = (last + 1) * kBar;
  clip.len = end - start;
  for (u8 track = 0; track < 16; ++track) {
    if ((mask >> track & 1) == 0) continue;
    ops::BarClip::Part part;
    part.track = track;
    for (Note note : song.tracks[track].notes(song.end_tick())) {
      if (note.tick < start || note.tick >= end) continue;
      note.len = std::max<u64>(std::min(note.len, end - note.tick), 1);
      note.tick -= start;
      part.notes.push_back(note);
    }
    for (auto event : song.channel_events(track)) {
      if (event.tick < start || event.tick >= end || ops::is_setup_event(event.status, event.data1)) continue;
      event.tick -= start;
      part.events.push_back(event);
    }
    clip.parts.push_back(std::move(part));
  }
  return clip;
}

TEST(Paste, WritingEachTrackOnceGivesTheSongOfCopyByCopy) {
  struct Case {
    const char* what;
    u64 first, last;  // bars copied, from 0
    u16 mask;
    Paste paste;
    bool once;  // written track by track
  };
  const std::vector<Case> cases = {
      {"mixed over the held note and the notes after it", 0, 1, 0x0203, {2 * kBar, 3, false, false, 0}, true},
      {"mixed at the song's start", 0, 1, 0x0203, {0, 2, false, false, 0}, true},
      {"replacing bars that hold notes", 0, 1, 0x0203, {2 * kBar, 3, true, false, 0}, true},
      {"replacing eight times past the song's end", 0, 1, 0x0203, {6 * kBar, 8, true, false, 0}, true},
      {"replacing where copies meet the held note's end", 1, 1, 0x0001, {4 * kBar, 4, true, false, 0}, true},
      {"retargeted to a track without notes", 0, 1, 0x0001, {kBar, 3, true, true, 5}, true},
      {"retargeted onto the drums", 0, 0, 0x0002, {kBar / 2, 5, false, true, 9}, true},
      {"pasted once for no count", 0, 1, 0x0203, {3 * kBar, 0, true, false, 0}, true},
      {"replacing bars with the pedal in them", 0, 1, 0x0001, {0, 2, true, false, 0}, false},
  };
  for (const u16 format : {u16(1), u16(0)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(format));
      const Song song = made_song(format);
      EXPECT_EQ(compare(song, copied(song, c.first, c.last, c.mask), c.paste), c.once);
    }
  }

  // Notes and events past the clip's length land in the next copy's range: pasted copy by copy.
  const Song song = made_song(1);
  ops::BarClip spilling = copied(song, 0, 0, 0x0001);
  spilling.parts[0].notes.push_back({kBar, 10, 70, 90, 0});
  EXPECT_FALSE(compare(song, spilling, {2 * kBar, 3, true, false, 0}));
  ops::BarClip spilling_event = copied(song, 0, 0, 0x0001);
  spilling_event.parts[0].events.push_back({kBar, 0xB0, 1, 33});
  EXPECT_FALSE(compare(song, spilling_event, {2 * kBar, 3, true, false, 0}));
  // Two parts for one track, and copies that reach the last tick.
  ops::BarClip twice = copied(song, 0, 0, 0x0001);
  twice.parts.push_back(twice.parts[0]);
  EXPECT_FALSE(compare(song, twice, {2 * kBar, 2, false, false, 0}));
  EXPECT_FALSE(compare(song, copied(song, 0, 0, 0x0001), {kMaxTick - 3 * kBar, 3, false, false, 0}));
  // A note left open on track 2 ends where the song ends when it is first read, after track 1's first copy.
  Song open = song;
  open.tracks[1].events.push_back(SongEvent{100 * kReadStep, smf::TrackEvent{100, smf::Channel{0x91, 55, 90}}, 2});
  sort_events(open.tracks[1].events);
  EXPECT_FALSE(compare(open, copied(open, 0, 1, 0x0003), {6 * kBar, 2, false, false, 0}));
}

// Random songs and clips, with notes of a few keys that overlap, release velocities that differ at one tick, and
// controllers: most are written track by track, and every one gives the song of pasting copy by copy.
TEST(Paste, RandomClipsGiveTheSongOfCopyByCopy) {
  std::mt19937 rng(4711);
  const auto pick = [&](u64 below) { return u64(rng() % below); };
  int once = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const u16 format = u16(pick(2));
    const u64 bar = 96 + 96 * pick(3);
    std::vector<smf::Track> mtrks{track_of({marker(0, "Intro")}, bar)};
    std::vector<smf::TrackEvent> single;
    for (u8 track = 0; track < 4; ++track) {
      std::vector<smf::TrackEvent> events;
      for (u64 n = pick(14); n > 0; --n) {
        // On a grid of eighths mostly, so that notes meet.
        const u64 grid = pick(3) == 0 ? 1 : bar / 8;
        const u64 tick = grid * pick(8 * bar / grid), len = grid * (pick(4) == 0 ? pick(6 * bar / grid) : 1 + pick(bar / 2 / grid));
        const u8 key = u8(60 + pick(3));
        events.push_back(channel(tick, u8(0x90 | track), key, u8(1 + pick(127))));
        if (pick(5) == 0) events.push_back(channel(tick + len, u8(0x90 | track), key, 0));
        else events.push_back(channel(tick + len, u8(0x80 | track), key, u8(pick(3) * 40)));
      }
      for (u64 n = pick(3); n > 0; --n) events.push_back(channel(pick(8 * bar), u8(0xB0 | track), pick(2) ? 64 : 7, u8(pick(128))));
      std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
      if (format == 1) mtrks.push_back(track_of(events, 8 * bar));
      else single.insert(single.end(), events.begin(), events.end());
    }
    if (format == 0) {
      std::stable_sort(single.begin(), single.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
      mtrks[0].events.insert(mtrks[0].events.end(), single.begin(), single.end());
      std::stable_sort(mtrks[0].events.begin(), mtrks[0].events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
      mtrks.resize(1);
    }
    const Song song = song_of(format, mtrks, u16(bar / 4));

    ops::BarClip clip;
    clip.len = bar * (1 + pick(2));
    for (u64 track = 0; track < 6; ++track) {
      if (pick(2) == 0) continue;
      ops::BarClip::Part part{track, {}, {}};
      for (u64 n = pick(6); n > 0; --n) {
        const u64 grid = pick(3) == 0 ? 1 : bar / 8;
        part.notes.push_back({grid * pick(clip.len / grid), grid * (pick(4) == 0 ? pick(3 * clip.len / grid) : pick(bar / 2 / grid)),
                              u8(60 + pick(3)), u8(pick(140)), 0, u8(pick(3) * 40)});
      }
      std::stable_sort(part.notes.begin(), part.notes.end(), [](const Note& a, const Note& b) { return a.tick < b.tick; });
      for (u64 n = pick(3); n > 0; --n) part.events.push_back({pick(clip.len), u8(pick(2) ? 0xB0 : 0xE0), 1, u8(pick(128))});
      clip.parts.push_back(std::move(part));
    }
    const Paste paste{bar * pick(10) + (pick(4) == 0 ? pick(bar) : 0), u32(pick(6)), pick(2) == 0, pick(3) == 0, pick(16)};
    once += compare(song, clip, paste) ? 1 : 0;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(once, 250);
}

}  // namespace
}  // namespace song_format::paste_test
