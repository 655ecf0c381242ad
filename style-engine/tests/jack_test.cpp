// The style player on the running JACK server: the engine plays it as its note source, every part goes to the
// external output (port 254), and the MIDI output thread sends the player's ring to a test client's input.

#include <algorithm>
#include <chrono>
#include <cmath>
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

constexpr double TEMPO = 240.0;  // a bar of 4/4 is one second

struct Expected {
  u64 tick;
  u8 status;
  u8 key;
};

// The note-ons that Main A plays without a chord (the parts that play unchorded) in its first two bars.
std::vector<Expected> first_two_bars(const StyleData& data, std::size_t pattern) {
  std::vector<Expected> out;
  const Pattern& p = data.patterns[pattern];
  for (const PatternEvent& e : p.events) {
    if (e.tick >= 2 * data.bar_ticks || e.tick >= p.length) break;
    const u8 channel = e.status & 0x0F;
    const auto& rule = p.rules[e.source];
    const bool plays = !rule || channel < 10 || rule->plays_unchorded;
    if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && plays) out.push_back({e.tick, e.status, e.data1});
  }
  return out;
}

TEST(StylePlayerOnJack, PartsOnTheExternalPortArriveInTimeAndEndAfterStop) {
  KELVANE_REQUIRE(kelvane::testing::jack_available(), "no JACK server is running");
  auto device = kelvane::testing::JackPeer::open("kv-style", 2, 0, 1.0);
  ASSERT_NE(device, nullptr);
  auto listener = midi::testing::JackMidiClient::open("style");
  ASSERT_NE(listener, nullptr);

  auto queues = engine::queue::make_midi_queues();
  auto engine = engine::audio::Engine::start({"JACK", device->name(), std::nullopt, std::nullopt}, {},
                                             std::move(queues.receivers), queues.stats);
  ASSERT_TRUE(engine.ok()) << engine.error().chain();
  const double period_us = double(device->buffer_size()) * 1e6 / double(engine->sample_rate);

  auto [control, player] = style_engine::player();
  auto out = midi::out::MidiOut::start_many({*control.take_external()});
  out.send(midi::out::Open{listener->input_port()});
  ASSERT_TRUE(listener->wait_input_connected(true)) << out.status();

  const auto style = load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  auto data = prepared(*style);
  const std::vector<Expected> expected = first_two_bars(*data, 0);
  ASSERT_GT(expected.size(), 8u);
  const double us_per_tick = 60e6 / (TEMPO * double(data->ppq));
  for (u8 p = 0; p < 8; ++p) control.send(to_player::PartOutput{u8(8 + p), 1, EXTERNAL_PORT, u8(8 + p)});
  control.send(to_player::SetData{std::move(data)});
  control.send(to_player::Tempo{TEMPO});
  ASSERT_TRUE(engine->commands->push(engine::audio::SetNoteSource{std::make_unique<PlayerSource>(std::move(player))}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  control.send(to_player::Start{});
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  control.send(to_player::Stop{});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const auto arrived = listener->take();
  out.send(midi::out::Close{});
  engine->stop();
  SCOPED_TRACE(listener->missed());
  EXPECT_EQ(control.status().dropped.load(), 0u);

  // Note-ons, in arrival order, and every one of them ended once the player stopped.
  std::vector<const midi::testing::Arrived*> ons;
  std::array<std::array<int, 128>, 16> held{};
  for (const auto& a : arrived) {
    ASSERT_GE(a.bytes.size(), 2u);
    if (a.bytes.size() < 3) continue;  // program changes
    const u8 kind = a.bytes[0] & 0xF0, channel = a.bytes[0] & 0x0F, key = a.bytes[1];
    if (kind == 0x90 && a.bytes[2] > 0) {
      ons.push_back(&a);
      held[channel][key] = 1;
    } else if (kind == 0x80 || kind == 0x90) {
      held[channel][key] = 0;
    }
  }
  for (std::size_t c = 0; c < 16; ++c)
    for (std::size_t k = 0; k < 128; ++k) EXPECT_EQ(held[c][k], 0) << "channel " << c << " key " << k;

  // The first two bars: the same notes in the same order, each at its tick's time. Times are measured from the
  // median lateness, so that a late cycle (a server without real-time priority on a busy machine) moves only the
  // notes it carried: four in five must be within one period, none further than 50 ms.
  ASSERT_GE(ons.size(), expected.size());
  std::vector<double> lateness;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ons[i]->bytes[0], expected[i].status);
    EXPECT_EQ(ons[i]->bytes[1], expected[i].key);
    lateness.push_back(double(ons[i]->time_us - ons[0]->time_us) - double(expected[i].tick - expected[0].tick) * us_per_tick);
  }
  std::vector<double> sorted = lateness;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::size_t on_time = 0;
  for (std::size_t i = 0; i < lateness.size(); ++i) {
    const double off = std::fabs(lateness[i] - median);
    on_time += off <= period_us + 1000.0;
    EXPECT_LE(off, 50000.0) << "note " << i;
  }
  EXPECT_GE(double(on_time), 0.8 * double(lateness.size())) << on_time << " of " << lateness.size() << " within "
                                                            << period_us << " us";
}

}  // namespace
}  // namespace style_engine
