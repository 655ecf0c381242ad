#pragma once
// The session's housekeeping tick: the parts that need no plug-ins, kept apart so that they can be driven alone.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/inputs.h"
#include "project/config.h"

#include "engine/queue.h"
#include "engine/stats.h"

namespace kelvane::run {

using TickClock = std::chrono::steady_clock;

// Engine and MIDI-queue counters already reported.
struct SeenCounters {
  std::uint64_t overloads = 0;
  std::uint64_t xruns = 0;
  std::uint64_t dropped = 0;
  std::uint64_t overflows = 0;
  std::uint64_t stream_errors = 0;
};

// Logs every counter that rose since it was last seen, once per rise, and remembers it. The first stream error of
// the audio device is also said to the player.
void report_counters(SeenCounters& seen, const engine::audio::EngineStats& stats,
                     const engine::queue::MidiInStats& midi, const std::string& stream_error);

// Channels active within the last 3 s.
struct ChannelActivity {
  static constexpr std::chrono::seconds HOLD{3};
  std::uint32_t recent = 0;
  TickClock::time_point last_activity{};
};

// "—" for no channel, else the 1-based numbers of the set bits 0-15 joined by ",".
std::string channels_text(std::uint32_t mask);

// Takes the queues' channel mask: new channels join `recent`; after more than 3 s without any, it clears.
void update_activity(ChannelActivity& activity, engine::queue::MidiInStats& midi, TickClock::time_point now);

// Whether a rescan tries the ports that refused again: the periodic one and the one the player asks for do; one
// that news of a port brought does not (an attempt may itself be news of a port).
enum class RetryRefused { NO, YES };

// One rescan of the MIDI input ports against the names present now: open ports that are gone, or whose connection
// is (the port went and came back), are closed (every held note released, every wheel the inputs bent centred),
// wanted new ones opened on a free queue; each change is said and logged. A port that refused is told once, at a
// later rescan (as gone when it left meanwhile); with `retry` it is tried again quietly, and said when it opens. True
// when anything changed.
bool rescan_ports(midi::MidiInputs& inputs, const std::vector<std::string>& names, engine::audio::EngineStats& stats,
                  RetryRefused retry = RetryRefused::YES);

// The open ports as (queue index, name), in connection order.
std::vector<config::OpenPort> open_ports(const midi::MidiInputs& inputs);

}  // namespace kelvane::run
