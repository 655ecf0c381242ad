/*
 * Builds events, tracks and chunks for tests and prints events and notes readably. The event
 * helpers take absolute ticks; track_of gathers events into a track, and header, track_chunk and
 * chunk_of each return one finished chunk as bytes, which concat joins into a file. The PrintTo
 * overloads sit in the namespaces of their types because GoogleTest finds them by
 * argument-dependent lookup.
 */
#pragma once
// Small style files made in tests.

#include <ostream>
#include <string_view>
#include <vector>

#include "sty-format/chunk.h"
#include "sty-format/edit.h"
#include "sty-format/smf.h"

namespace sty_format::smf {

// Readable events in test failures.
inline void PrintTo(const TrackEvent& event, std::ostream* os) {
  *os << "@" << event.tick << " ";
  // The status prints in hex and the data in decimal: a note-on reads "98 60 100". std::dec must
  // follow, as std::hex sticks to the stream.
  if (const auto* c = std::get_if<Channel>(&event.kind)) {
    *os << std::hex << int(c->status) << " " << std::dec << int(c->data1) << " " << int(c->data2);
  } else if (const auto* m = std::get_if<Meta>(&event.kind)) {
    *os << "meta " << int(m->meta_type) << " \"" << std::string(m->data.begin(), m->data.end()) << "\"";
  } else {
    *os << "sysex " << std::get<SysEx>(event.kind).data.size() << " bytes";
  }
  if (event.running_status) *os << " (running)";
}

}  // namespace sty_format::smf

namespace sty_format::edit {

inline void PrintTo(const Note& n, std::ostream* os) {
  *os << "{@" << n.tick << " len " << n.len << " key " << int(n.key) << " vel " << int(n.vel) << " ch " << int(n.channel)
      << "}";
}

}  // namespace sty_format::edit

namespace sty_format::testing {

using Bytes = std::vector<std::uint8_t>;

inline smf::TrackEvent meta(std::uint64_t tick, std::uint8_t type, std::string_view text) {
  return {tick, smf::Meta{type, Bytes(text.begin(), text.end())}};
}
inline smf::TrackEvent marker(std::uint64_t tick, std::string_view name) { return meta(tick, smf::kMarker, name); }
inline smf::TrackEvent channel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
  return {tick, smf::Channel{status, data1, data2}};
}
inline smf::TrackEvent end_of_track(std::uint64_t tick) { return meta(tick, smf::kEndOfTrack, ""); }

// Numbers go high byte first: a division of 480 becomes 01 E0. Extra bytes lengthen the chunk
// beyond the usual six.
inline Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division, Bytes extra = {}) {
  Bytes data = {std::uint8_t(format >> 8), std::uint8_t(format), std::uint8_t(tracks >> 8), std::uint8_t(tracks),
                std::uint8_t(division >> 8), std::uint8_t(division)};
  data.insert(data.end(), extra.begin(), extra.end());
  Bytes out;
  chunk::write_chunk(out, chunk::make_tag("MThd"), data);
  return out;
}

inline Bytes track_chunk(const smf::Track& track) {
  Bytes out;
  chunk::write_chunk(out, chunk::make_tag("MTrk"), smf::write_track(track));
  return out;
}

// End of Track is held apart from the events; without an end the track has none.
inline smf::Track track_of(std::vector<smf::TrackEvent> events, std::optional<std::uint64_t> end = std::nullopt) {
  smf::Track track;
  if (end) track.end_of_track = end_of_track(*end);
  track.events = std::move(events);
  return track;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes chunk_of(std::string_view tag, const Bytes& data) {
  Bytes out;
  chunk::write_chunk(out, chunk::make_tag(tag), data);
  return out;
}

}  // namespace sty_format::testing
