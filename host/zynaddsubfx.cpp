#include "host/zynaddsubfx.h"

#include <cstdint>
#include <iterator>
#include <optional>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/files.h"

namespace kelvane::run::zynaddsubfx {
namespace {

namespace fs = std::filesystem;

// Instrument files are well under a MiB; these bound a damaged one.
constexpr std::uint32_t kMostMiB = 4;
constexpr std::size_t kMostInflated = 64u << 20;

// A gzip stream inflated; plain text as it is (the banks hold both).
std::optional<std::string> inflated(const std::string& bytes) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F || static_cast<unsigned char>(bytes[1]) != 0x8B)
    return bytes;
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  int result = Z_OK;
  while (result == Z_OK && out.size() < kMostInflated) {
    char buffer[16384];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

// The INSTRUMENT element of an instrument file; none when the file cannot be read or holds none.
std::optional<std::string> instrument(const fs::path& file) {
  const auto read = platform::read_file(file, kMostMiB);
  if (!read.ok() || !*read) return std::nullopt;
  const auto text = inflated(**read);
  if (!text) return std::nullopt;
  constexpr std::string_view kOpen = "<INSTRUMENT>";
  constexpr std::string_view kClose = "</INSTRUMENT>";
  const auto begin = text->find(kOpen);
  const auto end = text->rfind(kClose);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return std::nullopt;
  return text->substr(begin, end + kClose.size() - begin);
}

}  // namespace

bool is_zynaddsubfx(const fs::path& plugin) { return plugin.filename() == "ZynAddSubFX.so"; }

Chunk multitimbral_chunk(const fs::path& banks) {
  // The plug-in reads every value by the document's version. The bank files are of version 1 (1.0 and 1.1, read
  // alike), whose values it converts; at that version the master level is the old 0-127 one, 80 being its default.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE ZynAddSubFX-data>\n"
      "<ZynAddSubFX-data version-major=\"1\" version-minor=\"1\">\n<MASTER>\n<par name=\"volume\" value=\"80\" />\n";
  Chunk chunk;
  for (std::size_t part = 0; part < kChannelSounds.size(); ++part) {
    fmt::format_to(std::back_inserter(xml),
                   "<PART id=\"{0}\">\n<par_bool name=\"enabled\" value=\"yes\" />\n<par name=\"rcv_chn\" value=\"{0}\" />\n",
                   part);
    if (const auto element = instrument(banks / platform::utf8_path(kChannelSounds[part]))) {
      xml += *element;
      xml += '\n';
      ++chunk.found;
    }
    xml += "</PART>\n";
  }
  xml += "</MASTER>\n</ZynAddSubFX-data>\n";
  // Its keys and values, each ended by a zero byte.
  chunk.bytes = "state";
  chunk.bytes += '\0';
  chunk.bytes += xml;
  chunk.bytes += '\0';
  return chunk;
}

}  // namespace kelvane::run::zynaddsubfx
