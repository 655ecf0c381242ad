// The style player on the running JACK server: the engine plays it as its note source, its parts go to the
// external output (port 254), and the MIDI output thread sends the player's ring to a test client's input.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "midi/out.h"
#include "midi/tests/arrivals.h"
#include "midi/tests/jack_midi_client.h"
#include "style-engine/tests/fixtures.h"
#include "style-engine/tests/harness.h"
#include "tests/support/environment.h"
#include "tests/support/shared_files.h"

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
  auto rig = midi::testing::PlayerOnJack::open("style");
  if (!rig.ok()) return rig.error().chain();
  auto& [device, listener, engine, period_us] = *rig;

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

  std::string problems = control.status().dropped.load() != 0 ? "the player lost messages; " : "";
  // The first two bars: the same notes in the same order, each spaced from the one before as the tempo says,
  // every one of them ended once the player stopped.
  std::vector<midi::testing::ExpectedNote> notes;
  for (const Expected& e : expected)
    notes.push_back({e.status, e.key, double(e.tick - expected.front().tick) * us_per_tick});
  problems += midi::testing::arrival_problems(arrived, notes, period_us, listener->xruns());
  return problems.empty() ? problems : problems + listener->missed();
}

TEST(StylePlayerOnJack, PartsOnTheExternalPortArriveInTimeAndEndAfterStop) {
  KELVANE_REQUIRE(kelvane::testing::jack_available(), "no JACK server is running");
  KELVANE_REQUIRE_FIXTURES("styles");
  const std::string report = midi::testing::retried_on_a_busy_server(two_bars_through_jack);
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace style_engine
