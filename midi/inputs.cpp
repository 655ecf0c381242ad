/*
 * Connects MIDI input ports and turns their bytes into timed messages for the engine. A connection
 * borrows a queue slot, an index with its sender, from the spare list and gives it back on
 * release. The port's callback leads to PortData::receive, which puts clock and transport bytes
 * into shared atomics, turns some program changes into scene requests and sends the other channel
 * messages to its queue. Ports that failed to open are kept as refusals, reported after a delay or
 * dropped once they are no longer offered.
 */
#include "midi/inputs.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "engine/clock.h"

namespace midi {

namespace {

using engine::queue::SceneRequest;
using engine::queue::Transport;

// `data` is the PortData given to the port in connect. It sits behind a unique_ptr, so its address
// holds while its Connection is moved between lists.
void input_callback(const std::uint8_t* bytes, std::size_t size, std::uint64_t time_us, void* data) {
  static_cast<PortData*>(data)->receive(bytes, size, time_us);
}

// Intervals outside these bounds are not taken for a steady clock. At 24 ticks a beat they stand
// for 2500 and about 16.7 beats a minute.
constexpr std::uint64_t MIN_TICK_US = 1000;
constexpr std::uint64_t MAX_TICK_US = 150000;
constexpr std::uint32_t TICKS_BEFORE_TEMPO = 5;
// Each interval pulls the average 8% of the way: 20000 and a new 21000 give 20080.
constexpr double TICK_SMOOTHING = 0.08;

}  // namespace

std::vector<std::string> port_names() { return platform::midi_input_names(); }

PortData::PortData(OpenPort open, std::shared_ptr<Transport> transport, std::uint8_t scene_channel,
                   std::shared_ptr<SceneRequest> scene, platform::Wakeup* wakeup)
    : sender(std::move(open.sender)),
      transport(std::move(transport)),
      scene_channel(scene_channel),
      scene(std::move(scene)),
      wakeup(wakeup),
      port(open.index) {
  for (auto& channel : note_transpose) channel.fill(NO_NOTE);
}

// Takes the tempo from the spacing of clock ticks (0xF8) and the running state from start,
// continue and stop (0xFA, 0xFB, 0xFC). The first tick only sets a reference; the tempo is
// published from the sixth accepted interval in a row.
void PortData::follow_clock(std::uint8_t status, std::uint64_t now) {
  switch (status) {
    case 0xF8: {
      const std::uint64_t previous = last_tick;
      last_tick = now;
      if (previous == 0) return;
      // A time that stands still or runs backwards gives 0, which the range check rejects, instead
      // of a huge unsigned difference.
      const std::uint64_t interval = now > previous ? now - previous : 0;
      if (interval < MIN_TICK_US || interval > MAX_TICK_US) {
        // The average starts afresh with the next interval, measured from this tick; the tempo
        // already published stays.
        ticks = 0;
        return;
      }
      const auto d = static_cast<double>(interval);
      tick_avg_us = ticks == 0 ? d : tick_avg_us + (d - tick_avg_us) * TICK_SMOOTHING;
      // Stops at the top, since wrapping to 0 would restart the average.
      if (ticks < UINT32_MAX) ++ticks;
      if (ticks <= TICKS_BEFORE_TEMPO) return;
      // Microseconds in a minute over those in a beat: an average tick of 20833 gives about 120.
      const double bpm = std::clamp(60000000.0 / (tick_avg_us * 24.0), engine::queue::MIN_TEMPO,
                                    engine::queue::MAX_TEMPO);
      transport->clock_tempo.store(bpm, std::memory_order_relaxed);
      transport->last_tick_us.store(now == 0 ? 1 : now, std::memory_order_relaxed);
      return;
    }
    case 0xFA:
      // Counted as well as flagged, so a start is noticeable even when the transport was already
      // running.
      transport->starts.fetch_add(1, std::memory_order_relaxed);
      transport->running.store(true, std::memory_order_relaxed);
      return;
    case 0xFB:
      transport->running.store(true, std::memory_order_relaxed);
      return;
    case 0xFC:
      transport->running.store(false, std::memory_order_relaxed);
      return;
  }
}

void PortData::receive(const std::uint8_t* bytes, std::size_t size, std::uint64_t device_time_us) {
  const std::uint64_t now =
      device_time_us != 0 ? engine::clock::from_steady_us(device_time_us) : engine::clock::now_us();
  if (size == 0) return;
  const std::uint8_t status = bytes[0];
  // Without a transport these bytes fall through to the next check, which drops them with the
  // other system messages.
  if (transport && (status == 0xF8 || (status >= 0xFA && status <= 0xFC))) {
    follow_clock(status, now);
    return;
  }
  if (status < 0x80 || status > 0xEF) return;

  const std::uint8_t kind = status & 0xF0;
  const std::uint8_t channel = status & 0x0F;
  // Program change and channel pressure carry a single data byte.
  const bool two_bytes = kind == 0xC0 || kind == 0xD0;
  if (size < (two_bytes ? 2u : 3u)) return;
  std::uint8_t key = bytes[1];
  const std::uint8_t value = two_bytes ? 0 : bytes[2];
  // Data bytes stay below 128, which also keeps `key` within the tables indexed below.
  if ((key | value) & 0x80) return;

  CHANNEL_ACTIVITY.fetch_or(1u << channel, std::memory_order_relaxed);

  // A note-on with velocity 0 is a note-off by the MIDI standard.
  const bool note_on = kind == 0x90 && value > 0;
  const bool note_off = kind == 0x80 || (kind == 0x90 && value == 0);
  // One bit a key, as played before the transpose: key 60 is bit 28 of word 1.
  if (note_on) KEYS_DOWN[key / 32].fetch_or(1u << (key & 31), std::memory_order_relaxed);
  if (note_off) KEYS_DOWN[key / 32].fetch_and(~(1u << (key & 31)), std::memory_order_relaxed);
  // All sound off and all notes off clear the shown keys; the message itself still goes on to the
  // queue.
  if (kind == 0xB0 && (key == 120 || key == 123)) {
    for (auto& word : KEYS_DOWN) word.store(0, std::memory_order_relaxed);
  }

  // Channel 9, counted from 0, is the drum channel of General MIDI, where a key picks an
  // instrument, so it is not transposed.
  if (channel != 9 && (note_on || note_off || kind == 0xA0)) {
    // The writer keeps the transpose within -12..12; the clamp keeps the marker out of reach.
    const auto global = static_cast<std::int8_t>(std::clamp(TRANSPOSE.load(std::memory_order_relaxed), -127, 127));
    std::int8_t& held = note_transpose[channel][key];
    std::int8_t shift = global;
    if (note_on) {
      // The shift is remembered with the key: 60 pressed at +2 sounds as 62, and its release goes
      // out as 62 even if the transpose is 0 by then. Key pressure uses the remembered shift
      // without clearing it.
      held = global;
    } else {
      if (held != NO_NOTE) shift = held;
      if (note_off) held = NO_NOTE;
    }
    const int moved = key + shift;
    // A note moved out of range is dropped, and so is its release, which gets the same shift.
    if (moved < 0 || moved > 127) return;
    key = static_cast<std::uint8_t>(moved);
  } else if (scene && kind == 0xC0 && channel == scene_channel && key < 8) {
    // Programs 0 to 7 ask for scenes 1 to 8 and are not sent on. The request is stored before the
    // wakeup rings.
    scene->store(key + 1u, std::memory_order_relaxed);
    if (wakeup != nullptr) wakeup->ring();
    return;
  }

  sender.send({now, {port, status, key, value}});
}

MidiInputs::MidiInputs(std::vector<std::string> names, std::vector<engine::queue::MidiSender> senders,
                       std::shared_ptr<Transport> transport, std::uint8_t scene_channel,
                       std::shared_ptr<SceneRequest> scene, platform::Wakeup* wakeup)
    : watch_(std::make_unique<platform::MidiPortWatch>()),
      seen_changes_(platform::midi_port_changes()),
      transport_(std::move(transport)),
      scene_channel_(scene_channel),
      scene_(std::move(scene)),
      wakeup_(wakeup) {
  for (const std::string& name : names) names_.push_back(common::text::to_lower(name));
  const std::size_t count = std::min(senders.size(), engine::queue::INPUT_PORT_QUEUES);
  // Filled from the highest index down, because connect takes from the back: index 0 goes out
  // first.
  for (std::size_t i = count; i-- > 0;) {
    spare_.push_back({static_cast<std::uint8_t>(i), std::move(senders[i])});
  }
}

MidiInputs::~MidiInputs() { close_all(); }

// With no names configured every port is wanted; otherwise one name found anywhere in the port's,
// in any case, is enough.
bool MidiInputs::wants(const std::string& port_name) const {
  if (names_.empty()) return true;
  const std::string lower = common::text::to_lower(port_name);
  return std::any_of(names_.begin(), names_.end(),
                     [&](const std::string& name) { return lower.find(name) != std::string::npos; });
}

// Reports a change once; several between two calls count as one.
bool MidiInputs::ports_changed() {
  const std::uint64_t changes = platform::midi_port_changes();
  if (changes == seen_changes_) return false;
  seen_changes_ = changes;
  return true;
}

bool MidiInputs::live(std::size_t position) const {
  return position < connections_.size() && connections_[position].port->connected();
}

// Opens a port, or retries one that still waits from an earlier attempt. On failure the slot
// either stays with the waiting port or returns to the spare list.
common::Status MidiInputs::connect(const std::string& port_name) {
  const auto refusal = refusal_of(port_name);
  // A waiting port kept its slot and PortData, so the retry works even with no spare slot left.
  if (refusal != refusals_.end() && refusal->waiting) {
    if (!refusal->waiting->port->connect_again()) return common::Error(refusal->error);
    connections_.push_back(std::move(*refusal->waiting));
    refusals_.erase(refusal);
    return common::ok();
  }
  if (spare_.empty()) return common::Error("слишком много MIDI-входов");
  OpenPort open = std::move(spare_.back());
  spare_.pop_back();
  const std::uint8_t index = open.index;
  auto data = std::make_unique<PortData>(std::move(open), transport_, scene_channel_, scene_, wakeup_);
  const bool filter = transport_ != nullptr;
  auto opened = platform::MidiInputPort::open(port_name, filter, input_callback, data.get());
  if (opened.port) {
    if (refusal != refusals_.end()) refusals_.erase(refusal);
    connections_.push_back({port_name, index, std::move(data), std::move(opened.port)});
    return common::ok();
  }
  Connection attempt{port_name, index, std::move(data), std::move(opened.waiting)};
  // A port that went away between the listing and the connect is gone, whatever the failure said.
  std::vector<std::string> offered;
  // A port that was not found leaves the list empty and so counts as gone.
  if (opened.found) offered = port_names();
  if (std::find(offered.begin(), offered.end(), port_name) == offered.end()) {
    release(attempt);
    if (refusal != refusals_.end()) refusals_.erase(refusal);
    return common::Error("порт исчез");
  }
  std::string error = fmt::format("не удалось открыть: {}", opened.error);
  std::optional<Connection> waiting;
  if (attempt.port) {
    waiting = std::move(attempt);
  } else {
    release(attempt);
  }
  if (refusal == refusals_.end()) {
    // The time is set at the first failure only, so repeated attempts do not put off the report.
    refusals_.push_back({port_name, error, Clock::now(), std::move(waiting)});
  } else {
    // Told once while it stays offered, whatever it answers again.
    refusal->error = error;
    // Nothing is lost by overwriting: a refusal that already had a waiting port returned at the
    // top.
    refusal->waiting = std::move(waiting);
  }
  return common::Error(std::move(error));
}

std::vector<MidiInputs::Refusal>::iterator MidiInputs::refusal_of(const std::string& port_name) {
  return std::find_if(refusals_.begin(), refusals_.end(), [&](const Refusal& r) { return r.name == port_name; });
}

bool MidiInputs::refused(const std::string& port_name) const {
  return std::any_of(refusals_.begin(), refusals_.end(), [&](const Refusal& r) { return r.name == port_name; });
}

// Returns the failures due to be told, each once, and drops refusals whose port is no longer in
// `names`. One still offered is told only after LEAVING, which gives a departing port time to
// vanish.
std::vector<MidiInputs::Failure> MidiInputs::review_refusals(const std::vector<std::string>& names,
                                                             Clock::time_point now) {
  std::vector<Failure> failures;
  for (auto it = refusals_.begin(); it != refusals_.end();) {
    if (std::find(names.begin(), names.end(), it->name) == names.end()) {
      // It refused while its client was going away: gone rather than failed.
      if (!it->told) failures.push_back({it->name, "порт исчез"});
      // Released before the erase, or its queue slot would never come back.
      if (it->waiting) release(*it->waiting);
      it = refusals_.erase(it);
      continue;
    }
    if (!it->told && now - it->at >= LEAVING) {
      failures.push_back({it->name, it->error});
      it->told = true;
    }
    ++it;
  }
  return failures;
}

// Keeps the refusals and their waiting ports but restarts the delay, so those still offered are
// reported again.
void MidiInputs::forget_refusals() {
  for (Refusal& refusal : refusals_) {
    refusal.told = false;
    refusal.at = Clock::now();
  }
}

// The port goes first, since its callback uses the sender that the next step moves away.
void MidiInputs::release(Connection& connection) {
  connection.port.reset();  // no callback after this
  spare_.push_back({connection.index, std::move(connection.data->sender)});
}

// Later connections move down one position, so positions held by a caller go stale.
void MidiInputs::disconnect(std::size_t position) {
  if (position >= connections_.size()) return;
  release(connections_[position]);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(position));
}

void MidiInputs::close_all() {
  while (!connections_.empty()) disconnect(0);
  // Waiting ports hold slots too, though they are not among the connections.
  for (Refusal& refusal : refusals_) {
    if (refusal.waiting) release(*refusal.waiting);
  }
  refusals_.clear();
}

}  // namespace midi
