// The band on the running JACK server: a song routed to the MIDI output (port 254) reaches a test client through
// the MIDI output thread, in order and at the tempo map's spacing, and falls silent after Stop.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "midi/out.h"
#include "midi/tests/arrivals.h"
#include "midi/tests/jack_midi_client.h"
#include "song-engine/band.h"
#include "song-engine/tests/songs.h"
#include "tests/support/environment.h"

namespace song_engine {
namespace {

using namespace testing;

// Eighth notes with rising keys; 150 BPM, then 100 BPM from the second bar.
Song two_tempos() {
  Song song = empty_song(480);
  add_tempo(song, 0, 400000);
  add_tempo(song, 1920, 600000);
  std::vector<Note> notes;
  for (u64 i = 0; i < 16; ++i) notes.push_back(note(i * 240, 120, u8(60 + i)));
  song.set_notes(0, notes);
  return song;
}

// One run; what went wrong, empty when nothing did.
std::string song_through_jack() {
  auto rig = midi::testing::PlayerOnJack::open("song");
  if (!rig.ok()) return rig.error().chain();
  auto& [device, listener, engine, period_us] = *rig;

  auto [style_control, style_player] = style_engine::player();
  auto [control, made] = band(std::move(style_player));
  auto out = midi::out::MidiOut::start_many({*control.take_midi_out(), *style_control.take_external()});
  out.send(midi::out::Open{listener->input_port()});
  if (!listener->wait_input_connected(true)) return "the output port does not connect: " + out.status();

  const Song song = two_tempos();
  control.send(to_player::Route{1, MIDI_OUT_PORT, 2, 0});
  control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(song))});
  engine->commands->push(engine::audio::SetNoteSource{std::move(made)});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  control.send(to_player::Play{});
  const auto give_up = std::chrono::steady_clock::now() + midi::testing::SERVER_PATIENCE;
  while (control.status().position.load() < 3000 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  control.send(to_player::Stop{});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const auto arrived = listener->take();
  out.send(midi::out::Close{});
  engine->stop();

  std::string problems = control.status().lost.load() != 0 ? "the player lost messages; " : "";
  std::vector<midi::testing::ExpectedNote> expected;
  for (u64 i = 0; i < 12; ++i)
    expected.push_back({0x92, u8(60 + i), sample_of(song, i * 240, 1.0, 1e6) - sample_of(song, 0, 1.0, 1e6)});
  problems += midi::testing::arrival_problems(arrived, expected, period_us, listener->xruns(), 2);
  return problems.empty() ? problems : problems + listener->missed();
}

TEST(BandOnJack, ASongOnTheMidiOutputArrivesInOrderAtTheTempoMapsSpacing) {
  KELVANE_REQUIRE(kelvane::testing::jack_available(), "no JACK server is running");
  const std::string report = midi::testing::retried_on_a_busy_server(song_through_jack);
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace song_engine
