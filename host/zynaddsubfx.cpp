#include "host/zynaddsubfx.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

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

constexpr std::string_view kItemOpen = "<INSTRUMENT_KIT_ITEM id=\"";
constexpr std::string_view kItemClose = "</INSTRUMENT_KIT_ITEM>";
constexpr std::string_view kName = "<string name=\"name\">";

// Where a piece of a text lies.
struct Place {
  std::size_t begin = 0;
  std::size_t size = 0;
};

std::string_view at(std::string_view text, Place place) { return text.substr(place.begin, place.size); }

// The kit items of an instrument, in their order.
std::vector<Place> kit_items(std::string_view instrument) {
  std::vector<Place> items;
  for (auto begin = instrument.find(kItemOpen); begin != std::string_view::npos;) {
    const auto close = instrument.find(kItemClose, begin);
    if (close == std::string_view::npos) break;
    const auto end = close + kItemClose.size();
    items.push_back({begin, end - begin});
    begin = instrument.find(kItemOpen, end);
  }
  return items;
}

// The text between the first `before` in `xml` and the `end` after it.
std::optional<Place> value_place(std::string_view xml, std::string_view before, char end) {
  const auto begin = xml.find(before);
  if (begin == std::string_view::npos) return std::nullopt;
  const auto from = begin + before.size();
  const auto to = xml.find(end, from);
  if (to == std::string_view::npos) return std::nullopt;
  return Place{from, to - from};
}

bool replace_value(std::string& xml, std::string_view before, char end, std::string_view value) {
  const auto place = value_place(xml, before, end);
  if (place) xml.replace(place->begin, place->size, value);
  return place.has_value();
}

// Whether a kit item is off: the first "enabled" in it is its own.
bool is_free(std::string_view item) {
  const auto enabled = value_place(item, "name=\"enabled\" value=\"", '"');
  return enabled && at(item, *enabled) == "no";
}

// Adds `steps` to the volume of each synth engine of a kit item: the first in the engine's first amplitude
// parameters (its voices' come after).
void add_volume(std::string& item, int steps) {
  for (const std::string_view engine : {"<ADD_SYNTH_PARAMETERS>", "<SUB_SYNTH_PARAMETERS>", "<PAD_SYNTH_PARAMETERS>"}) {
    const auto begin = item.find(engine);
    const auto amplitude = item.find("<AMPLITUDE_PARAMETERS>", begin);
    if (begin == std::string::npos || amplitude == std::string::npos) continue;
    const std::string_view parameters = std::string_view(item).substr(amplitude);
    const auto volume = value_place(parameters, "<par name=\"volume\" value=\"", '"');
    if (!volume) continue;
    const std::string_view text = at(parameters, *volume);
    int value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) continue;
    item.replace(amplitude + volume->begin, volume->size, std::to_string(std::clamp(value + steps, 0, 127)));
  }
}

// The first kit item of an instrument file, named after the instrument, playing `range` in the place of the kit item
// `free` (its id kept), as loud as the range says.
std::optional<std::string> borrowed_item(const fs::path& file, std::string_view free, const KitRange& range) {
  const auto source = instrument(file);
  if (!source) return std::nullopt;
  const auto items = kit_items(*source);
  const auto name = value_place(*source, kName, '<');  // the first is the instrument's own, in its INFO
  if (items.empty() || !name) return std::nullopt;
  const std::string_view item = at(*source, items.front());
  std::string borrowed(free.substr(0, free.find('>')));
  borrowed += item.substr(item.find('>'));
  if (!replace_value(borrowed, kName, '<', at(*source, *name)) ||
      !replace_value(borrowed, "<par name=\"min_key\" value=\"", '"', std::to_string(range.low)) ||
      !replace_value(borrowed, "<par name=\"max_key\" value=\"", '"', std::to_string(range.high)))
    return std::nullopt;
  add_volume(borrowed, range.louder);
  return borrowed;
}

// Puts the sounds of kDrumRanges in the free kit items of `kit`, in order; answers how many ranges stay silent.
std::size_t add_drum_ranges(std::string& kit, const fs::path& banks) {
  std::vector<Place> free;
  for (const Place& item : kit_items(kit))
    if (is_free(at(kit, item))) free.push_back(item);
  std::size_t missing = 0;
  // From the last range back: the items before the one replaced stay where they were.
  for (std::size_t range = kDrumRanges.size(); range-- > 0;) {
    std::optional<std::string> item;
    if (range < free.size())
      item = borrowed_item(banks / platform::utf8_path(kDrumRanges[range].sound), at(kit, free[range]),
                           kDrumRanges[range]);
    if (item) kit.replace(free[range].begin, free[range].size, *item);
    else ++missing;
  }
  return missing;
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
    if (auto element = instrument(banks / platform::utf8_path(kChannelSounds[part]))) {
      if (part == kDrumPart) chunk.drum_ranges_missing = add_drum_ranges(*element, banks);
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
