/*
 * Turns each incoming MIDI message into events for the strips its routes lead to and hands them to
 * the deliver callback. A note-on records where it went, in a table with one entry per port,
 * channel and key, and the note-off follows that record, so a held note ends where it started even
 * if the routes have changed since. Pedals and the pitch wheel are followed the same way by one
 * trail per port and channel.
 */
#include "router/router.h"

#include <algorithm>

namespace router {
namespace {

using engine::event::BlockEvent;
using engine::event::EventSink;
using engine::event::MidiMessage;

constexpr std::size_t PORTS = 16;
constexpr std::size_t CHANNELS = 16;
constexpr std::size_t KEYS = 128;
constexpr std::size_t STRIPS = 16;

// A route to a strip the engine does not have (16 or more) matches nothing: the engine would deliver nothing there.
bool matches_source(const Route& r, const MidiMessage& m) {
  return r.strip < STRIPS && (!r.has_port || r.port == m.port) && (!r.has_channel || r.channel == (m.status & 0x0F));
}

// An inverted range, such as 80 to 20, holds no key.
bool holds_key(const Route& r, std::uint8_t key) { return r.key_low <= key && key <= r.key_high; }

std::uint8_t output_channel(const Route& r, const MidiMessage& m) {
  return r.has_output_channel ? (r.output_channel & 0x0F) : (m.status & 0x0F);
}

// The transposed key, or -1 when it leaves 0-127.
int transposed(const Route& r, std::uint8_t key) {
  const int k = key + r.transpose;
  return k >= 0 && k <= 127 ? k : -1;
}

}  // namespace

// 32768 entries and 256 trails, allocated once here and value-initialised by make_unique, so no
// key starts out as held.
Router::Router()
    : table_(std::make_unique<Entry[]>(PORTS * CHANNELS * KEYS)),
      trails_(std::make_unique<Trail[]>(PORTS * CHANNELS)) {}

Router::Entry& Router::entry(std::uint8_t port, std::uint8_t channel, std::uint8_t key) {
  // Ports from 15 up share the last port's entries, which keeps the index inside the table. Port
  // 1, channel 2, key 60 is entry (1 * 16 + 2) * 128 + 60 = 2364.
  const std::size_t p = std::min<std::size_t>(port, PORTS - 1);
  return table_[(p * CHANNELS + (channel & 0x0F)) * KEYS + (key & 0x7F)];
}

const Router::Entry& Router::entry(std::uint8_t port, std::uint8_t channel, std::uint8_t key) const {
  // The cast is sound because the other overload only computes an index and changes nothing.
  return const_cast<Router*>(this)->entry(port, channel, key);
}

Router::Trail& Router::trail(const MidiMessage& m) {
  const std::size_t p = std::min<std::size_t>(m.port, PORTS - 1);
  return trails_[p * CHANNELS + (m.status & 0x0F)];
}

// Zeroing the count is enough, since destinations past it are not read. A later note-off for such
// a key follows the current routes.
void Router::clear_held() {
  for (std::size_t i = 0; i < PORTS * CHANNELS * KEYS; ++i) {
    table_[i].count = 0;
    table_[i].overflowed = false;
  }
  for (std::size_t i = 0; i < PORTS * CHANNELS; ++i) trails_[i].forget_pedals();
}

// Sends nothing itself: it returns the places the trails report as a bit mask per strip, where
// output channel 3 is bit 3.
Router::Trail::Places Router::centre_wheels() {
  Trail::Places bent{};
  for (std::size_t i = 0; i < PORTS * CHANNELS; ++i) {
    trails_[i].centre_wheel([&](std::size_t strip, std::uint8_t channel, std::uint8_t, std::uint8_t) {
      bent[strip] = static_cast<std::uint16_t>(bent[strip] | 1u << channel);
    });
  }
  return bent;
}

std::vector<Router::Destination> Router::held(std::uint8_t port, std::uint8_t channel, std::uint8_t key) const {
  const Entry& e = entry(port, channel, key);
  return {e.destinations.begin(), e.destinations.begin() + e.count};
}

void Router::route(const RouteList& routes, const MidiMessage& m, std::uint32_t offset, EventSink deliver) {
  const std::uint8_t kind = m.status & 0xF0;
  // In MIDI a note-on with velocity 0 is a note-off, so 0x90 gets past this line only with
  // velocity 0.
  if (kind == 0x90 && m.data2 > 0) return note_on(routes, m, offset, deliver);
  if (kind == 0x80 || kind == 0x90) return note_off(routes, m, offset, deliver);

  // Key pressure is transposed like a note, but it follows the current routes, not the record, and
  // ignores velocity ranges.
  if (kind == 0xA0) {
    const std::uint8_t key = m.data1 & 0x7F;
    for (const Route& r : routes) {
      const int k = transposed(r, key);
      if (!matches_source(r, m) || !holds_key(r, key) || k < 0) continue;
      deliver(r.strip, BlockEvent{offset, static_cast<std::uint8_t>(0xA0 | output_channel(r, m)),
                                  static_cast<std::uint8_t>(k), m.data2});
    }
    return;
  }

  channel_message(routes, m, offset, deliver);
}

// Any other message reaches each (strip, output channel) once, however many routes lead there. A pedal's lift and
// the wheel's centre also reach wherever the pedal went down or the wheel was bent, whatever the routes are now, as
// the trail gives them there.
void Router::channel_message(const RouteList& routes, const MidiMessage& m, std::uint32_t offset, EventSink deliver) {
  const std::uint8_t kind = m.status & 0xF0;
  Trail::Places sent{};
  for (const Route& r : routes) {
    if (!matches_source(r, m)) continue;
    const std::uint8_t channel = output_channel(r, m);
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << channel);
    // matches_source has refused strips of 16 and more by now, so sent is indexed with 0–15 only.
    if (sent[r.strip] & bit) continue;
    sent[r.strip] |= bit;
    deliver(r.strip, BlockEvent{offset, static_cast<std::uint8_t>(kind | channel), m.data1, m.data2});
  }
  // Called even when no route matched, since a pedal may have gone down under earlier routes. It
  // is given sent, the places this message has already reached.
  trail(m).follow(m.status, m.data1, m.data2, sent,
                  [&](std::size_t strip, std::uint8_t channel, std::uint8_t data1, std::uint8_t data2) {
                    deliver(strip, BlockEvent{offset, static_cast<std::uint8_t>(kind | channel), data1, data2});
                  });
}

void Router::note_on(const RouteList& routes, const MidiMessage& m, std::uint32_t offset, EventSink deliver) {
  const std::uint8_t key = m.data1 & 0x7F;
  Entry& held = entry(m.port, m.status & 0x0F, key);
  // A new note-on for the same key starts the record afresh.
  held.count = 0;
  held.overflowed = false;
  for (const Route& r : routes) {
    const int k = transposed(r, key);
    if (!matches_source(r, m) || !holds_key(r, key) || m.data2 < r.velocity_low || m.data2 > r.velocity_high ||
        k < 0) {
      continue;
    }
    const std::uint8_t channel = output_channel(r, m);
    deliver(r.strip, BlockEvent{offset, static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(k),
                                m.data2});
    // Recorded even when the strip's list was full, so that the note-off is still delivered.
    if (held.count < MAX_DESTINATIONS) {
      held.destinations[held.count++] = Destination{r.strip, channel, static_cast<std::uint8_t>(k)};
    } else {
      held.overflowed = true;
    }
  }
}

void Router::note_off(const RouteList& routes, const MidiMessage& m, std::uint32_t offset, EventSink deliver) {
  const std::uint8_t key = m.data1 & 0x7F;
  Entry& held = entry(m.port, m.status & 0x0F, key);
  const auto recorded = [&](const Destination& d) {
    return std::find(held.destinations.begin(), held.destinations.begin() + held.count, d) !=
           held.destinations.begin() + held.count;
  };
  for (std::uint8_t i = 0; i < held.count; ++i) {
    // The recorded key is already transposed: 60 played 12 down is released as 48, whatever the
    // transposition is now.
    const Destination& d = held.destinations[i];
    deliver(d.strip, BlockEvent{offset, static_cast<std::uint8_t>(0x80 | d.channel), d.key, m.data2});
  }
  // With nothing recorded (the note-on was consumed, dropped or released since), follow the current routes.
  // A note-on that reached more destinations than recorded sends its further note-offs the same way.
  if (held.count == 0 || held.overflowed) {
    // Velocity ranges are not checked here, because a note-off does not tell how hard the key was
    // struck. A strip may therefore get a note-off for a note it did not play.
    for (const Route& r : routes) {
      const int k = transposed(r, key);
      if (!matches_source(r, m) || !holds_key(r, key) || k < 0) continue;
      const Destination d{r.strip, output_channel(r, m), static_cast<std::uint8_t>(k)};
      // Recorded destinations had their note-off in the loop above and must not get a second one.
      if (held.overflowed && recorded(d)) continue;
      deliver(d.strip, BlockEvent{offset, static_cast<std::uint8_t>(0x80 | d.channel), d.key, m.data2});
    }
  }
  // The key is no longer held, so a repeated note-off finds no record and goes by the current
  // routes.
  held.count = 0;
  held.overflowed = false;
}

}  // namespace router
