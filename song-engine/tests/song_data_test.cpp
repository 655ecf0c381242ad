// The song player's copy of a song and its look-ups, and the control's ring rules.

#include <algorithm>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "song-engine/tests/rig.h"

namespace song_engine {
namespace {

using namespace testing;

// The events in the order the player plays them from the song's start.
std::vector<SongEv> in_playing_order(const SongData& data) {
  std::vector<SongEv> events;
  SongData::Cursors at = data.first_at(0);
  // A result of 16 or more means that no track has events left. Only the chosen track's cursor
  // moves on, so the next call weighs its following event against the other tracks' waiting ones.
  for (u8 track; (track = data.next_track(at)) < 16; ++at[track]) events.push_back(data.track(track).events[at[track]]);
  return events;
}

TEST(SongDataFromSong, EventsInFileOrderWithTheirTrack) {
  Song song = empty_song(480).to_format(1);
  song.add_channel_events(3, std::vector<song_format::ChannelMessage>{{100, 0xB0, 7, 200}, {100, 0xC0, 5, 0}});
  song.set_notes(1, {note(100, 10, 60)});
  song.add_channel_events(3, std::vector<song_format::ChannelMessage>{{100, 0xB0, 10, 64}});
  song.add_meta(50, 0x01, {'x'});
  // The expected order below rests on this: track 3 must have the earlier home, or its events at
  // tick 100 would come after track 1's note-on. Data 200 comes back as 200 & 0x7F = 72.
  ASSERT_LT(song.home_of(3), song.home_of(1));
  const SongData data = SongData::from_song(song);
  // The same tick: the earlier MTrk first, then sequence numbers; data masked to 0-127.
  const std::vector<SongEv> expected = {{100, 3, 0xB3, 7, 72}, {100, 3, 0xC3, 5, 0}, {100, 3, 0xB3, 10, 64},
                                        {100, 1, 0x91, 60, 100}, {110, 1, 0x81, 60, 0}};
  EXPECT_EQ(in_playing_order(data), expected);
}

TEST(SongDataFromSong, SixteenTracksMergeInTheOrderOfTickHomeAndSequence) {
  Song song = empty_song(480).to_format(1);
  for (u8 track = 0; track < 16; ++track) {
    std::vector<song_format::Note> notes;
    // The starts are multiples of 10 below 970, distinct within a track because 7 and 97 share no
    // factor, but wrapping round, so they are not given in rising order. Tracks meet on the same
    // tick: track 0 with i = 13 and track 7 with i = 0 both start at 910, which puts the tie-break
    // by home and sequence to work.
    for (u64 i = 0; i < 20; ++i) notes.push_back(note((i * 7 + track * 13) % 97 * 10, 5 + track, u8(40 + track)));
    song.set_notes(track, notes);
    song.add_channel_events(track, std::vector<song_format::ChannelMessage>{{u64(track) * 30, 0xB0, 7, 100}});
  }
  // A track whose list is out of order (as no edit leaves it) is put in order first.
  std::swap(song.tracks[5].events.front(), song.tracks[5].events.back());
  const std::vector<SongEv> played = in_playing_order(SongData::from_song(song));
  std::vector<std::tuple<u64, u16, u64, u8>> keys;
  for (u8 track = 0; track < 16; ++track)
    for (const auto& e : song.tracks[track].events) keys.emplace_back(e.event.tick, e.home, e.seq, track);
  // The reference order is worked out apart from the player's merge. The track number is carried
  // along for the check but is not part of the comparison.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) < std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  // Must stop the test on a mismatch, since the loop below indexes both lists by the same count.
  ASSERT_EQ(played.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(played[i].tick, std::get<0>(keys[i])) << i;
    EXPECT_EQ(played[i].track, std::get<3>(keys[i])) << i;
  }
}

TEST(SongDataFromSong, OnlyMetaEventsGiveNoEventsAndTheEndTick) {
  Song song = empty_song(96);
  song.add_meta(5000, 0x06, {'e', 'n', 'd'});
  const SongData data = SongData::from_song(song);
  // Also shows that the cursors cope with a song in which every part is null.
  EXPECT_TRUE(in_playing_order(data).empty());
  for (const TrackPart& part : data.tracks) EXPECT_EQ(part, nullptr) << "no part for a track without events";
  // The end comes from the song, not from the last playable event, as there is none here.
  EXPECT_EQ(data.end_tick, song.end_tick());
  EXPECT_EQ(data.ppq, 96u);
}

TEST(SongDataLookups, TempoAndGrid) {
  // Filled by hand, so the look-ups meet empty maps and zero values directly.
  SongData data;
  data.ppq = 480;
  EXPECT_EQ(data.tempo_at(0), 500000u) << "no map";
  EXPECT_EQ(data.grid_at(99999), (BarGrid{0, 1920, 480})) << "no time signature: 4 x PPQ";
  // Each entry is a tick and the microseconds per quarter note from there on; the 500000 expected
  // without a map is 120 BPM.
  data.tempo_map = {{960, 400000}, {1920, 0}};
  EXPECT_EQ(data.tempo_at(0), 400000u) << "before the first change: its value";
  EXPECT_EQ(data.tempo_at(1919.9), 400000u);
  EXPECT_EQ(data.tempo_at(1920), 1u) << "0 is read as 1";
  // Strictly after the position: asked at 960, the change at 960 itself is not the answer. With
  // none left the result is the largest u64.
  EXPECT_EQ(data.next_tempo_change(960), 1920u);
  EXPECT_EQ(data.next_tempo_change(1920), UINT64_MAX);

  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  add_signature(song, 3840, 6, 8);
  const SongData signed_data = SongData::from_song(song);
  EXPECT_EQ(signed_data.grid_at(3839), (BarGrid{0, 1920, 480}));
  // A grid holds its start tick, bar length and beat length. An eighth at PPQ 480 is 240 ticks,
  // and six of them make a bar of 1440.
  EXPECT_EQ(signed_data.grid_at(3840), (BarGrid{3840, 1440, 240})) << "6/8 at PPQ 480";
  data.bar_grid = {{100, 0, 0}};
  EXPECT_EQ(data.grid_at(0), (BarGrid{100, 1, 1})) << "lengths at least 1; the first before all";
}

TEST(SongDataLookups, FirstEventAtOrAfterAPosition) {
  Song song = empty_song(480);
  add_quarters(song, 0, 0, 4);
  add_quarters(song, 2, 240, 2);
  const SongData data = SongData::from_song(song);
  // Each case lists, per track, the index of the first event not yet passed; the entries left out
  // are 0. A quarter gives two events, so four quarters end at index 8 and two at index 4.
  const struct {
    double position;
    SongData::Cursors at;
    const char* why;
  } cases[] = {
      {0, {0, 0, 0}, "the start"},
      {0.5, {1, 0, 0}, "the note-on at 0 is behind"},
      {240, {1, 0, 0}, "track 3's first note-on is at 240"},
      {480, {2, 0, 1}, "events at the position are ahead"},
      {1e12, {8, 0, 4}, "past the end: each track's size"},
  };
  for (const auto& c : cases) EXPECT_EQ(data.first_at(c.position), c.at) << c.position << " " << c.why;
  // Four note-ons and four note-offs: both kinds are listed under their key.
  EXPECT_EQ(data.track(0).note_events(60).size(), 8u);
  EXPECT_EQ(data.track(0).note_events(61).size(), 0u);
  EXPECT_EQ(data.track(1).note_events(60).size(), 0u) << "a track without events";
}

// A copy built with the parts of an earlier one rebuilds only the tracks asked for, shares the others, and plays
// what a copy built whole plays.
TEST(SongDataFromSong, KeptPartsAreSharedAndOnlyTheChangedTracksRebuilt) {
  Song song = empty_song(480).to_format(1);
  for (u8 track : {0, 3, 9}) add_quarters(song, track, u64(track) * 10, 6, u8(50 + track));
  const SongData before = SongData::from_song(song);
  song.set_notes(3, {note(0, 100, 70), note(960, 100, 71)});
  song.add_channel_events(9, std::vector<song_format::ChannelMessage>{{5, 0xB0, 7, 90}});

  // Bit n of the mask asks for track n to be rebuilt, here track 3 alone. Track 9 has changed as
  // well but its bit is left clear, which shows that the mask decides and the song is not compared
  // with the kept part.
  const SongData partly = SongData::from_song(song, before.tracks, u16(1u << 3));
  EXPECT_EQ(partly.tracks[0], before.tracks[0]) << "the same part, not a copy";
  EXPECT_NE(partly.tracks[3], before.tracks[3]);
  EXPECT_EQ(partly.tracks[9], before.tracks[9]) << "kept as asked, though the song's track changed";
  EXPECT_EQ(partly.track(3).note_events(70).size(), 2u);

  // With both changed tracks in the mask the result must play exactly like a full build, while
  // track 0 is still shared.
  const SongData rebuilt = SongData::from_song(song, before.tracks, u16(1u << 3 | 1u << 9));
  EXPECT_EQ(in_playing_order(rebuilt), in_playing_order(SongData::from_song(song)));
  EXPECT_EQ(rebuilt.tracks[0], before.tracks[0]);

  // A clear bit only keeps a part that exists; with none handed in, every track that has events is
  // built despite the mask of 0.
  const SongData missing = SongData::from_song(song, TrackParts{}, 0);
  EXPECT_EQ(in_playing_order(missing), in_playing_order(SongData::from_song(song))) << "a track without a kept part is built";
}

TEST(SongControlRings, AFullCommandRingLosesTheMessage) {
  auto [control, player] = song_engine::player();
  // No block is rendered meanwhile, so nothing leaves the ring: it takes 256 messages and refuses
  // the 257th.
  for (int i = 0; i < 256; ++i)
    ASSERT_TRUE(control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(empty_song()))}));
  EXPECT_FALSE(control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(empty_song()))}));
  EXPECT_EQ(control.status().lost.load(), 1u);
  // An update is refused by the same full ring and raises the same count of losses.
  EXPECT_FALSE(control.update(SongData::from_song(empty_song())));
  EXPECT_EQ(control.status().lost.load(), 2u);
  // The player takes them all in one block and gives back all but the last.
  int sunk = 0;
  // Loading alone must emit nothing, as no Play has been sent.
  auto sink = [&](std::size_t, engine::event::BlockEvent) { ++sunk; };
  player.render_block(64, 48000, sink);
  control.drain();
  EXPECT_NE(player.data(), nullptr);
  EXPECT_EQ(sunk, 0);
  // The block emptied the ring, so sending works again after the losses.
  EXPECT_TRUE(control.send(to_player::Play{}));
}

TEST(SongStatusBlock, InitialValues) {
  const SongStatus status;
  EXPECT_EQ(status.position.load(), 0u);
  // Agrees with the 500000 microseconds per quarter that a song without a tempo map gives:
  // 60000000 / 500000 = 120.
  EXPECT_EQ(status.tempo.load(), 120.0);
  EXPECT_EQ(status.learning.load(), 0xFFFFFFFFu);
  EXPECT_FALSE(status.playing.load());
  EXPECT_FALSE(status.recording.load());
  // Pins the size of the messages in both directions, so a field that makes one larger fails here
  // and has to be a deliberate change.
  EXPECT_EQ(sizeof(ToPlayer), 32u);
  EXPECT_EQ(sizeof(RecMsg), 24u);
}

}  // namespace
}  // namespace song_engine
