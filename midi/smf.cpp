/*
 * Turns the bytes of a Standard MIDI File into channel messages timed in microseconds, and writes
 * tick events back as a one-track file. Parsing checks the header, gathers the events of the track
 * chunks into one list in ticks, sorts it, then walks it once to turn ticks into time. Tempo
 * changes travel in that list beside the messages, so a change in one track retimes the others
 * too. The first error ends the parse without a partial result.
 */
#include "midi/smf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace midi::smf {

namespace {

constexpr const char* kTruncated = "файл обрывается";

struct ChannelMessage {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

struct TempoChange {
  std::uint32_t us_per_quarter = 500000;  // never 0
};

// One parsed event before timing.
struct Raw {
  std::uint64_t tick = 0;
  std::uint32_t track = 0;  // number of track chunks before it
  std::variant<ChannelMessage, TempoChange> what;
};

// The caller has checked that four bytes exist at `at`; the span's indexing checks nothing.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         std::uint32_t{b[at + 3]};
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Reads the events of one track chunk body.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> body, std::uint32_t track, std::vector<Raw>& out)
      : body_(body), track_(track), out_(out) {}

  // A lead byte below 0x80 is already the first data byte of a message that reuses the previous
  // status: after 00 90 3C 40, the bytes 60 3C 00 are a second 0x90 message for key 0x3C, 96 ticks
  // later.
  common::Status read() {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (pos_ < body_.size()) {
      tick += KV_TRY(varlen());
      const std::uint8_t lead = KV_TRY(byte());
      if (lead == 0xF0 || lead == 0xF7) {
        const std::uint32_t length = KV_TRY(varlen());
        KV_TRY(skip(length));
        // A SysEx block cancels the running status; a meta event leaves it as it was.
        running = 0;
      } else if (lead == 0xFF) {
        const std::uint8_t type = KV_TRY(byte());
        const std::uint32_t length = KV_TRY(varlen());
        // Kept because skip() moves `pos_` past the payload; skip() also proves that the payload
        // bytes read below exist.
        const std::size_t at = pos_;
        KV_TRY(skip(length));
        // End of track: whatever follows in the chunk is ignored. A chunk that simply runs out
        // without this event is accepted too.
        if (type == 0x2F) break;
        if (type == 0x51 && length == 3) {
          // Three bytes, high first: 07 A1 20 gives 500000 µs per quarter.
          std::uint32_t tempo = std::uint32_t{body_[at]} << 16 | std::uint32_t{body_[at + 1]} << 8 | body_[at + 2];
          out_.push_back(Raw{tick, track_, TempoChange{std::max<std::uint32_t>(tempo, 1)}});
        }
      } else {
        std::uint8_t status = running;
        std::uint8_t data1 = 0;
        if (lead & 0x80) {
          status = lead;
          data1 = KV_TRY(byte());
        } else {
          if (running == 0) return common::Error("данные без статуса");
          data1 = lead;
        }
        running = status;
        const bool two_bytes = status >= 0xC0 && status <= 0xDF;
        const std::uint8_t data2 = two_bytes ? 0 : KV_TRY(byte());
        // A message with a data byte of 0x80 or more, or a status from 0xF1 to 0xFE, is read past
        // and dropped; the rest of the track is still read.
        if (status >= 0x80 && status <= 0xEF && data1 < 0x80 && data2 < 0x80) {
          out_.push_back(Raw{tick, track_, ChannelMessage{status, data1, data2}});
        }
      }
    }
    return common::ok();
  }

 private:
  common::Result<std::uint8_t> byte() {
    if (pos_ >= body_.size()) return common::Error(kTruncated);
    return body_[pos_++];
  }

  common::Status skip(std::uint32_t count) {
    // `pos_` never passes the end, so the subtraction cannot wrap, whereas `pos_ + count` might on
    // a 32-bit size.
    if (count > body_.size() - pos_) return common::Error(kTruncated);
    pos_ += count;
    return common::ok();
  }

  // 1 to 4 bytes, 7 bits each, high bit set while more follow.
  common::Result<std::uint32_t> varlen() {
    // 81 48 gives 1 << 7 | 0x48 = 200. A fourth byte that still announces more is an error, so the
    // largest value is 2^28 - 1.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = KV_TRY(byte());
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) return value;
    }
    return common::Error("неверное число переменной длины");
  }

  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
  std::uint32_t track_;
  std::vector<Raw>& out_;
};

struct Header {
  std::uint16_t format = 0;
  std::uint16_t tracks = 0;
  std::uint16_t division = 0;
  std::size_t first_chunk = 0;
};

common::Result<Header> read_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return common::Error(kTruncated);
  if (!std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) return common::Error("нет заголовка MThd");
  if (bytes.size() < 14) return common::Error(kTruncated);
  const std::uint32_t length = be32(bytes, 4);
  Header header{be16(bytes, 8), be16(bytes, 10), be16(bytes, 12), 0};
  // A longer header is skipped whole (length 8 puts the first chunk at 16), a shorter one counts
  // as 6. The sum is 64-bit so that a huge length cannot wrap past the check below.
  const std::uint64_t first = length < 6 ? 14 : std::uint64_t{8} + length;
  if (first > bytes.size()) return common::Error(kTruncated);
  if (header.format > 1) {
    return common::Error::format("формат {} не поддерживается (нужен 0 или 1)", header.format);
  }
  header.first_chunk = static_cast<std::size_t>(first);
  return header;
}

common::Result<std::vector<Raw>> read_tracks(std::span<const std::uint8_t> bytes, const Header& header) {
  std::vector<Raw> raws;
  std::size_t pos = header.first_chunk;
  std::uint32_t track = 0;
  // Chunks of other types are stepped over without being counted, so a file with fewer MTrk chunks
  // than its header declares ends as truncated.
  while (track < header.tracks) {
    if (bytes.size() - pos < 8) return common::Error(kTruncated);
    const std::uint32_t length = be32(bytes, pos + 4);
    if (bytes.size() - pos - 8 < length) return common::Error(kTruncated);
    if (std::equal(bytes.begin() + pos, bytes.begin() + pos + 4, "MTrk")) {
      KV_TRY(TrackReader(bytes.subspan(pos + 8, length), track, raws).read());
      ++track;
    }
    pos += 8 + std::size_t{length};
  }
  // The sort must be stable: a note-off and a note-on of one key at the same tick of one track
  // keep their file order.
  std::stable_sort(raws.begin(), raws.end(), [](const Raw& a, const Raw& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });
  return raws;
}

// Converting a double outside the target's range is undefined, so negative values and NaN become 0
// and values from 2^64 up the maximum.
std::uint64_t whole_us(double time) {
  if (!(time > 0.0)) return 0;
  if (time >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(time);
}

// Microseconds per tick of an SMPTE division, or none for ticks per quarter note.
std::optional<double> smpte_tick_us(std::uint16_t division) {
  if (!(division & 0x8000)) return std::nullopt;
  // The high byte is the negated frame rate, the low byte the ticks per frame: 0xE728 is -25 and
  // 40, so 1000 ticks a second and 1000 µs per tick.
  const auto frames = static_cast<std::int8_t>(division >> 8);
  const double fps = frames == -24 ? 24.0 : frames == -25 ? 25.0 : frames == -29 ? 29.97 : 30.0;
  const int ticks_per_frame = std::max(division & 0xFF, 1);
  return 1000000.0 / (fps * ticks_per_frame);
}

MidiFile time_events(const std::vector<Raw>& raws, std::uint16_t division) {
  const std::optional<double> smpte = smpte_tick_us(division);
  const double ticks_per_quarter = std::max<std::uint16_t>(division, 1);
  double us_per_quarter = 500000.0;
  double time = 0.0;
  std::uint64_t previous = 0;
  MidiFile file;
  for (const Raw& raw : raws) {
    const double ticks = static_cast<double>(raw.tick - previous);
    // The ticks since the previous event pass at the old tempo; a change counts only from its own
    // tick. At division 480, 480 ticks take 500000 µs; after a change to 250000 the next 480 bring
    // the time to 750000. The sum stays fractional, so rounding does not build up.
    time += smpte ? ticks * *smpte : ticks * us_per_quarter / ticks_per_quarter;
    previous = raw.tick;
    if (const auto* tempo = std::get_if<TempoChange>(&raw.what)) {
      if (!smpte) us_per_quarter = tempo->us_per_quarter;
      continue;
    }
    const auto& message = std::get<ChannelMessage>(raw.what);
    file.events.push_back({whole_us(time), message.status, message.data1, message.data2});
    file.channels |= 1u << (message.status & 0x0F);
  }
  file.duration = time / 1e6;
  return file;
}

// Groups are collected lowest first and written highest first: 200 becomes 81 48. Bits above the
// 28th are lost.
void put_varlen(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = value & 0x7F;
    value >>= 7;
  } while (value != 0 && count < 4);
  while (count > 1) out.push_back(groups[--count] | 0x80);
  out.push_back(groups[0]);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

common::Result<MidiFile> MidiFile::parse(std::span<const std::uint8_t> bytes) {
  const Header header = KV_TRY(read_header(bytes));
  const std::vector<Raw> raws = KV_TRY(read_tracks(bytes, header));
  return time_events(raws, header.division);
}

std::vector<std::uint8_t> write_format0(std::span<const TickEvent> events) {
  std::vector<std::uint8_t> track;
  std::uint32_t previous = 0;
  for (const TickEvent& event : events) {
    // Unsigned: a tick lower than the one before would wrap to a huge delta.
    put_varlen(track, event.tick - previous);
    previous = event.tick;
    const std::size_t size = std::min<std::size_t>(event.size, event.bytes.size());
    track.insert(track.end(), event.bytes.begin(), event.bytes.begin() + size);
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

  // Header length 6, format 0, one track, division 0x01E0 = 480. The track is built first because
  // its length goes in front of it.
  std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  put_be32(file, static_cast<std::uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace midi::smf
