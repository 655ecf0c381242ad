/*
 * Turns counters and the present list of port names into log lines, messages and opened or closed
 * MIDI inputs, as the caller polls. report_counters and rescan_ports compare the new state with
 * the last one seen, held in the caller's struct or in the open connections, and act on the
 * difference. The shared atomics are used with relaxed order: each value stands for itself and
 * orders no other data.
 */
#include "app/run/tick.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/run/log.h"

namespace kelvane::run {

namespace {
constexpr std::string_view kTarget = "kelvane::run";
}

void report_counters(SeenCounters& seen, const engine::audio::EngineStats& stats,
                     const engine::queue::MidiInStats& midi) {
  auto overloads = stats.overloads.load(std::memory_order_relaxed);
  // A rise from 3 to 5 between two calls gives one line with total 5, not two lines.
  if (overloads > seen.overloads) {
    log_event(Level::Warn, kTarget, "audio callback took longer than the buffer (possible dropout)",
              field("total", overloads));
    seen.overloads = overloads;
  }
  auto xruns = stats.late_callbacks.load(std::memory_order_relaxed);
  if (xruns > seen.xruns) {
    log_event(Level::Warn, kTarget, "the driver skipped audio buffers (xrun)", field("total", xruns));
    seen.xruns = xruns;
  }
  auto dropped = midi.dropped.load(std::memory_order_relaxed);
  auto overflows = midi.dropped_critical.load(std::memory_order_relaxed);
  // A change in either counter logs both totals.
  if (dropped != seen.dropped || overflows != seen.overflows) {
    log_event(Level::Error, kTarget, "MIDI queue overflow", field("dropped", dropped),
              field("dropped_critical", overflows));
    seen.dropped = dropped;
    seen.overflows = overflows;
  }
}

void update_activity(ChannelActivity& activity, engine::queue::MidiInStats& midi, TickClock::time_point now) {
  // Reads and clears in one step, so a bit set meanwhile waits for the next call instead of being
  // lost.
  auto channels = midi.channels.exchange(0, std::memory_order_relaxed);
  if (channels != 0) {
    // Bits gather, and activity on one channel renews the hold for all of them; they drop together
    // once HOLD has passed with none.
    activity.recent |= channels;
    activity.last_activity = now;
  } else if (now - activity.last_activity > ChannelActivity::HOLD) {
    activity.recent = 0;
  }
}

bool rescan_ports(midi::MidiInputs& inputs, const std::vector<std::string>& names,
                  engine::audio::EngineStats& stats) {
  bool changed = false;
  auto present = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  // Lost ports, in connection order.
  for (std::size_t i = 0; i < inputs.connections().size();) {
    // A copy, because the name is still needed after its connection is gone.
    std::string name = inputs.connections()[i].name;
    if (present(name)) {
      ++i;
      continue;
    }
    // i is not advanced here: the next connection moves into this place.
    inputs.disconnect(i);
    // The whole shared state is cleared, not just the lost port's part, in line with the release
    // of all notes requested below.
    for (auto& word : midi::KEYS_DOWN) word.store(0, std::memory_order_relaxed);
    log_event(Level::Warn, kTarget, "MIDI input lost, releasing notes", field("port", name));
    say(fmt::format("MIDI-вход отключён: {} — все ноты погашены", name));
    stats.release_all.store(true, std::memory_order_relaxed);
    changed = true;
  }
  // New ports, in device order; a name already open (or opened just now) is not opened twice.
  for (const auto& name : names) {
    const auto& open = inputs.connections();
    bool connected = std::any_of(open.begin(), open.end(), [&](const auto& c) { return c.name == name; });
    if (connected || !inputs.wants(name)) continue;
    // Set before the attempt, so a failed connect also makes the call return true.
    changed = true;
    auto status = inputs.connect(name);
    if (status.ok()) {
      log_event(Level::Info, kTarget, "MIDI input opened", field("port", name));
      say(fmt::format("MIDI-вход открыт: {}", name));
    } else {
      auto text = status.error().chain();
      log_event(Level::Error, kTarget, fmt::format("MIDI input failed: {}", text), field("port", name));
      say(fmt::format("MIDI-вход {} не открылся: {}", name, text));
    }
  }
  return changed;
}

std::vector<config::OpenPort> open_ports(const midi::MidiInputs& inputs) {
  std::vector<config::OpenPort> ports;
  for (const auto& c : inputs.connections()) ports.push_back({c.index, c.name});
  return ports;
}

}  // namespace kelvane::run
