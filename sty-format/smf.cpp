/*
 * Converts between the bytes of a MIDI track and a list of events with absolute ticks. The reader
 * sums the deltas into ticks and records how the bytes were spelled: padded number widths, running
 * status and whatever follows End of Track. The writer turns ticks back into deltas and uses those
 * records to reproduce the spelling. Both sides carry state from one event to the next, the
 * current tick and the last channel status, so events have to be handled in order.
 */
#include "sty-format/smf.h"

#include <fmt/format.h>

namespace sty_format::smf {

namespace {

// read_vlq counts error offsets from the start of the span it was given; this shifts them to file
// offsets.
Error with_base(Error error, std::uint64_t base) {
  if (error.offset) *error.offset += base;
  return error;
}

// 0 for a minimal number, else the count of bytes it took.
u8 width_of(const Vlq& vlq, std::size_t from, std::size_t to) { return vlq.minimal ? 0 : u8(to - from); }

// Writes value in its minimal form, padded with leading 0x80 up to width bytes (max_bytes: 4 or 5).
void write_vlq(std::vector<u8>& out, std::uint32_t value, u8 width) {
  // Five groups of 7 bits are enough for a full 32-bit value.
  u8 groups[5];
  int n = 0;
  do {
    groups[n++] = u8(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  // Width is the total byte count: value 5 with width 3 has n = 1, so two 0x80 bytes precede 05.
  // Width 0 adds none.
  const int wanted = n < 4 ? std::min<int>(width, 4) : 0;
  for (int i = n; i < wanted; ++i) out.push_back(0x80);
  // Groups were collected lowest first, so they go out in reverse, with the continuation bit on
  // all but the last.
  for (int i = n - 1; i > 0; --i) out.push_back(u8(groups[i] | 0x80));
  out.push_back(groups[0]);
}

void write_payload(std::vector<u8>& out, const std::vector<u8>& data, u8 length_width) {
  write_vlq(out, std::uint32_t(data.size()), length_width);
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

// On failure pos keeps its old value. Example: 81 48 gives (1 << 7) | 0x48 = 200.
Result<Vlq> read_vlq(std::span<const u8> bytes, std::size_t& pos) {
  const std::size_t start = pos;
  if (start >= bytes.size()) return error_at("обрыв числа переменной длины", start);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (start + i >= bytes.size()) return error_at("обрыв числа переменной длины", bytes.size());
    const u8 b = bytes[start + i];
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      pos = start + i + 1;
      // A leading 0x80 adds only zero bits, so it marks padding; a single 00 is minimal.
      return Vlq{value, bytes[start] != 0x80};
    }
  }
  return error_at("число переменной длины длиннее 4 байт", start);
}

Result<EventKind> read_channel(std::span<const u8> bytes, std::size_t& pos, u8 status, std::uint64_t base) {
  const std::size_t count = has_one_data_byte(status) ? 1 : 2;
  // Clamping pos keeps the unsigned subtraction from wrapping when pos is already past the end.
  if (count > bytes.size() - std::min(pos, bytes.size())) return error_at("длина события за концом дорожки", base + pos);
  const u8 data1 = bytes[pos];
  const u8 data2 = count == 2 ? bytes[pos + 1] : 0;
  if (data1 >= 0x80 || data2 >= 0x80) return error_at("байт данных больше 7F", base + pos);
  pos += count;
  return EventKind{Channel{status, data1, data2}};
}

Result<Track> read_track(std::span<const u8> body, std::uint64_t base) {
  Track track;
  std::uint64_t tick = 0;
  int running = -1;
  std::size_t p = 0;
  const std::size_t n = body.size();

  // Reads a length and the payload after it.
  auto read_payload = [&](std::vector<u8>& data, u8& width) -> std::optional<Error> {
    const std::size_t from = p;
    auto length = read_vlq(body, p);
    if (!length) return with_base(std::move(length).error(), base);
    width = width_of(*length, from, p);
    // Compared with the bytes left rather than added to p, so the sum can't overflow.
    if (length->value > n - p) return error_at("длина события за концом дорожки", base + p);
    data.assign(body.begin() + std::ptrdiff_t(p), body.begin() + std::ptrdiff_t(p + length->value));
    p += length->value;
    return std::nullopt;
  };

  while (p < n) {
    TrackEvent event;
    const std::size_t delta_from = p;
    auto delta = read_vlq(body, p);
    if (!delta) return with_base(std::move(delta).error(), base);
    event.delta_width = width_of(*delta, delta_from, p);
    tick += delta->value;
    event.tick = tick;
    if (p >= n) return error_at("обрыв события", base + p);

    const u8 b = body[p];
    // A data byte in the status position means running status; p stays put because this byte is
    // already data1.
    if (b < 0x80) {
      if (running < 0) return error_at("байт данных без статуса", base + p);
      auto kind = read_channel(body, p, u8(running), base);
      if (!kind) return std::move(kind).error();
      event.kind = std::move(kind).value();
      event.running_status = true;
    } else if (b <= 0xEF) {
      ++p;
      auto kind = read_channel(body, p, b, base);
      if (!kind) return std::move(kind).error();
      event.kind = std::move(kind).value();
      // Only channel messages set the running status. SysEx and meta events leave it unchanged,
      // and TrackWriter does the same, so the two stay in step.
      running = b;
    } else if (b == 0xF0 || b == 0xF7) {
      ++p;
      SysEx sysex{b, {}};
      if (auto failure = read_payload(sysex.data, event.length_width)) return std::move(*failure);
      event.kind = std::move(sysex);
    } else if (b == 0xFF) {
      if (p + 1 >= n) return error_at("обрыв мета-события", base + p + 1);
      Meta meta{body[p + 1], {}};
      p += 2;
      if (auto failure = read_payload(meta.data, event.length_width)) return std::move(*failure);
      const bool end = meta.meta_type == kEndOfTrack;
      event.kind = std::move(meta);
      // End of Track stops the reading even if bytes remain; they are kept verbatim as trailing.
      if (end) {
        track.end_of_track = std::move(event);
        track.trailing.assign(body.begin() + std::ptrdiff_t(p), body.end());
        return track;
      }
    } else {
      return error_at(fmt::format("неизвестный статус {:02X}", b), base + p);
    }
    track.events.push_back(std::move(event));
  }
  // A body that runs out without End of Track is accepted, and end_of_track stays empty.
  return track;
}

void TrackWriter::write(const TrackEvent& event) {
  // An event earlier than its predecessor gets delta 0, and previous_tick_ never moves back.
  std::uint64_t delta = event.tick >= previous_tick_ ? event.tick - previous_tick_ : 0;
  // The largest value that four 7-bit groups can hold.
  if (delta > 0x0FFFFFFF) delta = 0x0FFFFFFF;
  previous_tick_ = std::max(previous_tick_, event.tick);
  write_vlq(out_, std::uint32_t(delta), event.delta_width);

  if (const auto* channel = std::get_if<Channel>(&event.kind)) {
    // The status byte is omitted only if the event was read that way and the last written status
    // still matches; after an edit in between, it is written out again.
    if (!(event.running_status && last_status_ == channel->status)) {
      out_.push_back(channel->status);
      last_status_ = channel->status;
    }
    out_.push_back(channel->data1);
    if (!has_one_data_byte(channel->status)) out_.push_back(channel->data2);
  } else if (const auto* sysex = std::get_if<SysEx>(&event.kind)) {
    out_.push_back(sysex->status);
    write_payload(out_, sysex->data, event.length_width);
  } else {
    const auto& meta = std::get<Meta>(event.kind);
    out_.push_back(0xFF);
    out_.push_back(meta.meta_type);
    write_payload(out_, meta.data, event.length_width);
  }
}

// End of Track goes through write, so its delta counts from the last event; the trailing bytes are
// copied as they are.
void TrackWriter::finish(const std::optional<TrackEvent>& end_of_track, std::span<const u8> trailing) {
  if (end_of_track) write(*end_of_track);
  out_.insert(out_.end(), trailing.begin(), trailing.end());
}

std::vector<u8> write_track(const Track& track) {
  std::vector<u8> out;
  // Only a size estimate; the vector grows if events need more.
  out.reserve(track.events.size() * 4 + track.trailing.size() + 8);
  TrackWriter writer(out);
  for (const auto& event : track.events) writer.write(event);
  writer.finish(track.end_of_track, track.trailing);
  return out;
}

}  // namespace sty_format::smf
