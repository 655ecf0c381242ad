#pragma once
// The MIDI track codec: reads an "MTrk" body and writes it back byte for byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sty-format/error.h"

namespace sty_format::smf {

using u8 = std::uint8_t;

// A channel message; data2 is 0 for the one-byte messages (0xC0-0xDF).
struct Channel {
  u8 status = 0x90;
  u8 data1 = 0;
  u8 data2 = 0;
  bool operator==(const Channel&) const = default;
};

// A system-exclusive (0xF0) or escape (0xF7) event; data is the payload after the length.
struct SysEx {
  u8 status = 0xF0;
  std::vector<u8> data;
  bool operator==(const SysEx&) const = default;
};

struct Meta {
  u8 meta_type = 0;
  std::vector<u8> data;
  bool operator==(const Meta&) const = default;
};

using EventKind = std::variant<Channel, SysEx, Meta>;

constexpr u8 kMarker = 0x06;
constexpr u8 kEndOfTrack = 0x2F;

struct TrackEvent {
  std::uint64_t tick = 0;
  EventKind kind;
  u8 delta_width = 0;   // 0: minimal; else the padded byte count
  u8 length_width = 0;  // the same for the length of a SysEx or meta event
  bool running_status = false;
  bool operator==(const TrackEvent&) const = default;

  const Channel* channel() const { return std::get_if<Channel>(&kind); }
  const Meta* meta() const { return std::get_if<Meta>(&kind); }
};

struct Track {
  std::vector<TrackEvent> events;           // before End of Track
  std::optional<TrackEvent> end_of_track;
  std::vector<u8> trailing;                 // the bytes after End of Track
  bool operator==(const Track&) const = default;
};

struct Vlq {
  std::uint32_t value = 0;
  bool minimal = true;
};

// One variable-length number at pos; pos moves past it. Error offsets are relative to bytes.
Result<Vlq> read_vlq(std::span<const u8> bytes, std::size_t& pos);

// The data bytes of a channel message with the given status at pos; error offsets are base + position.
Result<EventKind> read_channel(std::span<const u8> bytes, std::size_t& pos, u8 status, std::uint64_t base);

// One "MTrk" body; base is the file offset of its first byte.
Result<Track> read_track(std::span<const u8> body, std::uint64_t base);

std::vector<u8> write_track(const Track& track);

// Writes events one by one, for holders that keep a track's events in several lists.
class TrackWriter {
 public:
  explicit TrackWriter(std::vector<u8>& out) : out_(out) {}
  void write(const TrackEvent& event);
  // End of Track when present, then the trailing bytes.
  void finish(const std::optional<TrackEvent>& end_of_track, std::span<const u8> trailing);

 private:
  std::vector<u8>& out_;
  std::uint64_t previous_tick_ = 0;
  int last_status_ = -1;
};

inline bool has_one_data_byte(u8 status) { return status >= 0xC0 && status <= 0xDF; }

}  // namespace sty_format::smf
