// The band renders without allocating or releasing anything; song data leaves the audio thread by pointer and is
// freed on the control side.

#include <vector>

#include <gtest/gtest.h>

#include "song-engine/tests/band_rig.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/shared_files.h"

namespace song_engine {
namespace {

using namespace testing;
using kelvane::testing::watched_allocations;
using kelvane::testing::watched_releases;

// Sixteenth notes on all 16 tracks with controllers, pressure and pitch bend between them.
Song dense_song(std::size_t bars) {
  // At 480 ticks to the quarter a bar is 1920 ticks and a sixteenth 120, so bars * 1920 / 120
  // gives 16 notes a bar on each track.
  Song song = empty_song(480);
  add_tempo(song, 0, 400000);
  // Tick 5860 lies 100 ticks into the fourth bar and on no sixteenth, so the tempo changes between
  // note starts.
  add_tempo(song, 1920 * 3 + 100, 450000);
  for (u8 track = 0; track < 16; ++track) {
    std::vector<Note> notes;
    std::vector<song_format::ChannelMessage> events;
    for (u64 t = 0; t < bars * 1920; t += 120) {
      // The track number shifts each start by up to 15 ticks, so the tracks do not all strike on
      // one tick. With a length of 100 the note still ends before the next one on its track, 120
      // later. Keys run from 36 to 83.
      notes.push_back(note(t + track, 100, u8(36 + (t / 120 + track) % 48)));
      // The offsets 30, 60 and 90 stay below the step of 120, so the events are appended in tick
      // order.
      events.push_back({t + 30, 0xB0, u8(1 + t / 120 % 3), u8(t % 128)});
      events.push_back({t + 60, 0xE0, 0, u8(t / 120 % 128)});
      events.push_back({t + 90, 0xD0, u8(t % 100), 0});
    }
    song.set_notes(track, notes);
    song.add_channel_events(track, events);
  }
  return song;
}

TEST(RealTime, TheBandAllocatesNothingWhileRendering) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = style_engine::testing::load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  const Song song = dense_song(16);
  Song edited = song;
  // Differs from song only in track 3, which has no notes; the updates and loads below alternate
  // between the two.
  edited.set_notes(3, {});
  BandRig rig(256, 1);
  rig.load_style(*style);
  rig.load(song);
  // Tracks 0-7 to the MIDI output, whose ring is never drained: it fills up.
  for (u8 track = 0; track < 8; ++track) rig.control.send(to_player::Route{1, MIDI_OUT_PORT, track, track});
  rig.control.send(to_player::Metronome{1, 9, 76, 77, 100, 1});
  rig.control.send(to_player::StepTriggers{{to_player::StepTrigger{0, 0, 20}, to_player::StepTrigger{1, 0, 100},
                                            to_player::StepTrigger{2, 0, 5}}});
  rig.control.send(to_player::Play{});

  // Song conversion and setup have allocated by now; counting starts afresh here.
  kelvane::testing::reset_watched_counts();
  // Ten rounds of 600 blocks. Tests on block % 1200 tell even rounds from odd ones, so block 10
  // sends the edited song and block 610 the full one.
  for (std::size_t block = 0; block < 6000; ++block) {
    switch (block % 600) {
      case 10: rig.control.update(SongData::from_song(block % 1200 == 10 ? edited : song)); break;
      case 40: rig.control.send(to_player::Locate{1920 * (block / 600 % 8)}); break;
      // A loop of one beat, ticks 1920 to 2400, stays on until block 350, so the recordings begun
      // at 200 and 300 both wrap in it.
      case 60: rig.control.send(to_player::SetLoop{1, 1920, 1920 + 480}); break;
      case 100: rig.control.send(to_player::Mutes{0x00F0}); break;
      case 130: rig.control.send(to_player::Mutes{0}); break;
      case 150: rig.control.send(to_player::Route{1, u8(block / 600 % 15), 3, 5}); break;
      case 170: rig.control.send(to_player::TempoFactor{block % 1200 == 170 ? 2.0 : 0.7}); break;
      // The song is playing here, so the take starts at the current position without the count-in
      // asked for.
      case 200: rig.control.send(to_player::RecordWhole{0, 0, 0xFF0F, 1, 0, 1, 1}); break;
      case 210:
        for (u8 key : {36, 40, 43}) rig.midi(0x90, key, 100, 3);
        rig.midi(0x90, 72, 100, 30);
        rig.midi(0xE0, 0x00, 0x70, 40);
        break;
      case 230:  // PANIC, or every other time a lost input, with the keys held and the wheel bent while recording
        if (block % 1200 == 230) rig.engine().stats().centre_wheels = true;
        rig.engine().stats().release_all = true;
        break;
      case 260:
        // These note-offs come 30 blocks after the release at 230, for keys that have already been
        // let go.
        for (u8 key : {36, 40, 43}) rig.midi(0x80, key, 0, 3);
        rig.midi(0x80, 72, 0, 30);
        break;
      // Starts while the take from block 200 is still running, which ends that take and begins
      // another.
      case 300: rig.control.send(to_player::RecordPunch{1920, 3840, 0x0101, 0, 0, 1, 0}); break;
      case 350: rig.control.send(to_player::SetLoop{0, 0, 0}); break;
      case 400: rig.control.send(to_player::Stop{}); break;
      case 420:
        // Step mode is used between the Stop at 400 and the Play at 500, while the song stands.
        rig.control.send(to_player::StepMode{1});
        rig.control.send(to_player::LearnTrigger{1});
        break;
      case 430: rig.midi(0xB0, 20, 100), rig.midi(0x90, 101, 90), rig.midi(0x90, 60, 90), rig.midi(0x80, 60, 0); break;
      case 435: rig.midi(0x90, 62, 90), rig.engine().stats().release_all = true; break;  // and in step mode
      case 440: rig.midi(0x90, 101, 90), rig.midi(0xC0, 5, 0); break;
      case 450: rig.control.send(to_player::StepMode{0}); break;
      case 480: rig.load(block % 1200 == 480 ? song : edited); break;
      case 500: rig.control.send(to_player::Play{}); break;
      default: break;
    }
    // Only the rendering is watched. Building SongData and sending commands above may allocate,
    // and draining below may free.
    kelvane::testing::watch_this_thread(true);
    rig.blocks(1);
    kelvane::testing::watch_this_thread(false);
    // The GUI side frees what the player gave back.
    if (block % 100 == 0) rig.control.drain(), rig.control.received.clear();
  }
  EXPECT_EQ(watched_allocations(), 0u);
  EXPECT_EQ(watched_releases(), 0u);
  // The zero counts would also hold for a silent band, so these minimums prove that notes were
  // sent, the ring overflowed and the style ran.
  EXPECT_GT(rig.control.status().sent.load(), 20000u);
  EXPECT_GT(rig.control.status().lost.load(), 0u) << "the MIDI output ring filled up";
  EXPECT_GT(rig.style.status().emitted.load(), 2000u) << "the style played along";
}

TEST(RealTime, RefusedAndReturnedSongDataIsFreedOnTheControlSide) {
  auto [control, player] = song_engine::player();
  // Nothing renders yet, so the loads stay queued; 256 of them fill the queue.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(control.send(to_player::Load{std::make_unique<SongData>()}));

  kelvane::testing::reset_watched_counts();
  kelvane::testing::watch_this_thread(true);
  auto refused = std::make_unique<SongData>(SongData::from_song(empty_song()));
  // The refused message is a temporary that dies at the end of this statement, so its data is
  // freed while the watch is still on.
  const bool sent = control.send(to_player::Load{std::move(refused)});
  kelvane::testing::watch_this_thread(false);
  EXPECT_FALSE(sent);
  EXPECT_EQ(control.status().lost.load(), 1u);
  EXPECT_EQ(watched_releases(), watched_allocations()) << "the 257th load's data is freed on the calling thread";

  // The player takes all 256, returning 255; the audio thread frees none of them.
  kelvane::testing::reset_watched_counts();
  auto sink = [](std::size_t, engine::event::BlockEvent) {};
  kelvane::testing::watch_this_thread(true);
  // Each load replaces the one before it and the last stays with the player, which leaves 256 - 1
  // = 255 to hand back.
  player.render_block(64, 48000, sink);
  kelvane::testing::watch_this_thread(false);
  EXPECT_EQ(watched_releases(), 0u);

  kelvane::testing::watch_this_thread(true);
  control.drain();
  kelvane::testing::watch_this_thread(false);
  // At least, not exactly: each returned SongData is one heap object, and its contents may add
  // further releases.
  EXPECT_GE(watched_releases(), 255u) << "the next drain frees what came back";
}

}  // namespace
}  // namespace song_engine
