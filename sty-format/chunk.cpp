/*
 * Splits bytes into tagged chunks and writes single chunks, the inverse step.
 */
#include "sty-format/chunk.h"

#include <algorithm>

namespace sty_format::chunk {

std::optional<std::vector<Chunk>> read_chunks(std::span<const std::uint8_t> bytes) {
  std::vector<Chunk> chunks;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 8) return std::nullopt;
    const std::uint64_t length = be32(bytes.data() + pos + 4);
    // Comparing with the bytes left avoids a sum that could overflow. With 12 bytes left, a length
    // of 4 fits and 5 fails the whole read.
    if (length > bytes.size() - pos - 8) return std::nullopt;
    Chunk chunk;
    std::copy_n(bytes.data() + pos, 4, chunk.tag.begin());
    chunk.data.assign(bytes.data() + pos + 8, bytes.data() + pos + 8 + length);
    chunks.push_back(std::move(chunk));
    pos += 8 + length;
  }
  return chunks;
}

void write_chunk(std::vector<std::uint8_t>& out, const Tag& tag, std::span<const std::uint8_t> data) {
  const auto length = std::uint32_t(data.size());
  out.insert(out.end(), tag.begin(), tag.end());
  // Highest byte first, as be32 reads it: 300 becomes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(length >> shift));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace sty_format::chunk
