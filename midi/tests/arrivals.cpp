/*
 * Helpers for tests that play notes through a running engine on a JACK server and judge when they
 * arrive. One sets up the device, the listener and the engine, one compares the arrived messages
 * with the expected notes, and one repeats a whole attempt when timing fails. Problems travel as
 * text, and an empty string means success.
 */
#include "midi/tests/arrivals.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace midi::testing {

common::Result<PlayerOnJack> PlayerOnJack::open(const std::string& tag) {
  PlayerOnJack rig;
  rig.device = kelvane::testing::JackPeer::open("kv-" + tag, 2, 0, 1.0);
  rig.listener = JackMidiClient::open(tag);
  if (rig.device == nullptr || rig.listener == nullptr) return common::Error("the JACK clients do not open");
  auto queues = engine::queue::make_midi_queues();
  // The engine is started on the device by its name, so the device has to be open first.
  auto engine = engine::audio::Engine::start({"JACK", rig.device->name(), std::nullopt, std::nullopt}, {},
                                             std::move(queues.receivers), queues.stats);
  if (!engine.ok()) return engine.error();
  rig.engine = std::make_unique<engine::audio::Engine>(std::move(*engine));
  // One buffer in microseconds: 480 frames at 48000 Hz make 10000.
  rig.period_us = double(rig.device->buffer_size()) * 1e6 / double(rig.engine->sample_rate);
  return rig;
}

std::string arrival_problems(const std::vector<Arrived>& arrived, const std::vector<ExpectedNote>& expected,
                             double period_us, unsigned missed, std::optional<int> channel) {
  std::string problems;
  const auto problem = [&](const std::string& text) { problems += text + "; "; };
  std::vector<const Arrived*> ons;
  std::array<std::array<bool, 128>, 16> held{};
  for (const auto& a : arrived) {
    if (a.bytes.size() < 3) continue;  // program changes
    const std::uint8_t kind = a.bytes[0] & 0xF0, on = a.bytes[0] & 0x0F, key = a.bytes[1] & 0x7F;
    if (channel && on != *channel) continue;
    if (kind == 0x90 && a.bytes[2] > 0) ons.push_back(&a);
    // The last message for a key decides, and a note-on with velocity 0 counts as its release.
    if (kind == 0x90 || kind == 0x80) held[on][key] = kind == 0x90 && a.bytes[2] > 0;
  }
  for (std::size_t c = 0; c < 16; ++c)
    for (std::size_t k = 0; k < 128; ++k)
      if (held[c][k]) problem("channel " + std::to_string(c) + " key " + std::to_string(k) + " hangs");
  // The loop below indexes `ons` by expected note, so too few end the check here; surplus notes
  // are not reported.
  if (ons.size() < expected.size()) return problems + "only " + std::to_string(ons.size()) + " notes";
  std::size_t stretched = 0;
  std::string gaps;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (ons[i]->bytes[0] != expected[i].status || ons[i]->bytes[1] != expected[i].key)
      problem("note " + std::to_string(i) + " is key " + std::to_string(ons[i]->bytes[1]));
    if (i == 0) continue;
    // Gaps between neighbours are compared, not absolute times, so a constant latency does not
    // count. One late note can spoil two gaps, the one before it and the one after.
    const double due = expected[i].after_first_us - expected[i - 1].after_first_us;
    const double gap = double(ons[i]->time_us) - double(ons[i - 1]->time_us);
    // With a period of 10000 µs, a gap may be off by up to 11000 either way.
    if (std::fabs(gap - due) > period_us + 1000.0) {
      ++stretched;
      gaps += " " + std::to_string(i) + ": " + std::to_string(int(gap - due)) + " us";
    }
  }
  if (stretched > missed) problem(std::to_string(stretched) + " gaps off by more than a period:" + gaps);
  return problems;
}

// The first clean attempt wins. Failed ones are printed at once, so they show even when a later
// run passes; the report returned after three failures holds them all.
std::string retried_on_a_busy_server(const std::function<std::string()>& attempt) {
  std::string report;
  for (int run = 1; run <= 3; ++run) {
    const std::string problems = attempt();
    if (problems.empty()) return "";
    report += "run " + std::to_string(run) + ": " + problems + "\n";
    std::fprintf(stderr, "run %d: %s\n", run, problems.c_str());
  }
  return report;
}

}  // namespace midi::testing
