#pragma once
// Chunks: a 4-byte tag, a big-endian 32-bit length, the data.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sty_format::chunk {

using Tag = std::array<std::uint8_t, 4>;

constexpr Tag make_tag(std::string_view text) {
  return {std::uint8_t(text[0]), std::uint8_t(text[1]), std::uint8_t(text[2]), std::uint8_t(text[3])};
}

// The chunks of a standard MIDI file.
inline constexpr Tag kMThd = make_tag("MThd");
inline constexpr Tag kMTrk = make_tag("MTrk");

struct Chunk {
  Tag tag{};
  std::vector<std::uint8_t> data;
  bool operator==(const Chunk&) const = default;
};

// Big-endian reads; the caller guarantees the bytes are there.
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Whether the 4 bytes are printable ASCII, as every real chunk tag is.
inline bool is_printable_tag(const std::uint8_t* tag) {
  for (int i = 0; i < 4; ++i)
    if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
  return true;
}

// Every chunk of the bytes, or nothing when they do not split cleanly.
std::optional<std::vector<Chunk>> read_chunks(std::span<const std::uint8_t> bytes);

void write_chunk(std::vector<std::uint8_t>& out, const Tag& tag, std::span<const std::uint8_t> data);

}  // namespace sty_format::chunk
