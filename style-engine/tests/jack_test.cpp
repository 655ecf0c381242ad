// The style player on the running JACK server: the engine plays it as its note source, its parts go to the
// external output (port 254), and the MIDI output thread sends the player's ring to a test client's input.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "midi/out.h"
#include "midi/tests/jack_midi_client.h"
#include "style-engine/tests/fixtures.h"
#include "style-engine/tests/harness.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/environment.h"

namespace style_engine {
namespace {

using namespace testing;
using engine::event::BlockEvent;

constexpr double TEMPO = 150.0;

struct Expected {
  u64 tick;
  u8 status;
  u8 key;
};

// The note-ons that Main A plays without a chord on the rhythm parts in its first two bars.
std::vector<Expected> first_two_bars(const StyleData& data, std::size_t pattern) {
  std::vector<Expected> out;
  const Pattern& p = data.patterns[pattern];
  for (const PatternEvent& e : p.events) {
    if (e.tick >= 2 * data.bar_ticks || e.tick >= p.length) break;
    const u8 channel = e.status & 0x0F;
    const bool plays = channel < 10;
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && plays) out.push_back({e.tick, e.status, e.data1});
  }
  return out;
}

// One run: two bars of Main A's rhythm parts and a stop. Returns what went wrong, empty when nothing did.
std::string two_bars_through_jack() {
  auto device = kelvane::testing::JackPeer::open("kv-style", 2, 0, 1.0);
  auto listener = midi::testing::JackMidiClient::open("style");
  if (device == nullptr || listener == nullptr) return "the JACK clients do not open";
  auto queues = engine::queue::make_midi_queues();
  auto engine = engine::audio::Engine::start({"JACK", device->name(), std::nullopt, std::nullopt}, {},
                                             std::move(queues.receivers), queues.stats);
  if (!engine.ok()) return engine.error().chain();
  const double period_us = double(device->buffer_size()) * 1e6 / double(engine->sample_rate);

  auto [control, player] = style_engine::player();
  auto out = midi::out::MidiOut::start_many({*control.take_external()});
  out.send(midi::out::Open{listener->input_port()});
  if (!listener->wait_input_connected(true)) return "the output port does not connect: " + out.status();

  auto data = prepared(*load_fixture("16beat.S556.prs"));
  const std::vector<Expected> expected = first_two_bars(*data, 0);
  const u64 bar = data->bar_ticks, length = data->patterns[0].length;
  const double us_per_tick = 60e6 / (TEMPO * double(data->ppq));
  // The rhythm parts on the external port; the others, silent without a chord, nowhere.
  for (u8 p = 0; p < 8; ++p) control.send(to_player::PartOutput{u8(8 + p), p < 2, EXTERNAL_PORT, u8(8 + p)});
  control.send(to_player::SetData{std::move(data)});
  control.send(to_player::Tempo{TEMPO});
  engine->commands->push(engine::audio::SetNoteSource{std::make_unique<PlayerSource>(std::move(player))});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  control.send(to_player::Start{});
  // Two bars and a little more of the engine's time, however slowly a busy server runs.
  u64 advanced = 0, last = 0;
  const auto give_up = std::chrono::steady_clock::now() + midi::testing::SERVER_PATIENCE;
  while (advanced < 2 * bar + bar / 4 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!control.status().playing.load()) continue;
    const u64 now = control.status().position.load();
    advanced += now >= last ? now - last : length - last + now;
    last = now;
  }
  control.send(to_player::Stop{});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const auto arrived = listener->take();
  out.send(midi::out::Close{});
  engine->stop();

  std::string problems;
  const auto problem = [&](const std::string& text) { problems += text + "; "; };
  if (control.status().dropped.load() != 0) problem("the player lost messages");
  // Note-ons in arrival order; every one of them ended once the player stopped.
  std::vector<const midi::testing::Arrived*> ons;
  std::array<std::array<int, 128>, 16> held{};
  for (const auto& a : arrived) {
    if (a.bytes.size() < 3) continue;  // program changes
    const u8 kind = a.bytes[0] & 0xF0, channel = a.bytes[0] & 0x0F, key = a.bytes[1];
    if (kind == 0x90 && a.bytes[2] > 0) ons.push_back(&a);
    if (kind == 0x90 || kind == 0x80) held[channel][key] = kind == 0x90 && a.bytes[2] > 0;
  }
  for (std::size_t c = 0; c < 16; ++c)
    for (std::size_t k = 0; k < 128; ++k)
      if (held[c][k] != 0) problem("channel " + std::to_string(c) + " key " + std::to_string(k) + " hangs");
  // The first two bars: the same notes in the same order, each spaced from the one before as the tempo says,
  // within one period. A cycle the server missed stretches one gap: that many gaps may be off.
  if (ons.size() < expected.size()) return problems + "only " + std::to_string(ons.size()) + " notes" + listener->missed();
  std::size_t stretched = 0;
  std::string gaps;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (ons[i]->bytes[0] != expected[i].status || ons[i]->bytes[1] != expected[i].key)
      problem("note " + std::to_string(i) + " is key " + std::to_string(ons[i]->bytes[1]));
    if (i == 0) continue;
    const double due = double(expected[i].tick - expected[i - 1].tick) * us_per_tick;
    const double gap = double(ons[i]->time_us) - double(ons[i - 1]->time_us);
    if (std::fabs(gap - due) > period_us + 1000.0) {
      ++stretched;
      gaps += " " + std::to_string(i) + ": " + std::to_string(int(gap - due)) + " us";
    }
  }
  unsigned missed = 0;
  std::sscanf(listener->missed().c_str(), " (server missed %u", &missed);
  if (stretched > missed) problem(std::to_string(stretched) + " gaps off by more than a period:" + gaps);
  return problems.empty() ? problems : problems + listener->missed();
}

// A server without real-time priority on a busy machine misses cycles and may lose MIDI between clients then: a
// run that meets that is tried again, up to three runs.
TEST(StylePlayerOnJack, PartsOnTheExternalPortArriveInTimeAndEndAfterStop) {
  KELVANE_REQUIRE(kelvane::testing::jack_available(), "no JACK server is running");
  std::string report;
  for (int run = 1; run <= 3; ++run) {
    const std::string problems = two_bars_through_jack();
    if (problems.empty()) return;
    report += "run " + std::to_string(run) + ": " + problems + "\n";
    std::fprintf(stderr, "run %d: %s\n", run, problems.c_str());
  }
  ADD_FAILURE() << report;
}

}  // namespace
}  // namespace style_engine
