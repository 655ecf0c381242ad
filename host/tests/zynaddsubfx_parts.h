#pragma once
// The parts of ZynAddSubFX's master as its chunk holds them: what tests read back from a state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace kelvane::run::testing {

// A kit item that is on.
struct ZynKitItem {
  std::string name;
  std::optional<int> low;   // min_key
  std::optional<int> high;  // max_key
  bool operator==(const ZynKitItem&) const = default;
};

struct ZynPart {
  bool enabled = false;
  std::optional<int> channel;  // rcv_chn, 0-15
  std::string name;            // the instrument's, empty without one
  std::vector<ZynKitItem> kit;
};

// The text between `open` and the next `close`; none when either is missing.
inline std::optional<std::string> between(std::string_view text, std::string_view open, std::string_view close) {
  const auto begin = text.find(open);
  if (begin == std::string_view::npos) return std::nullopt;
  const auto end = text.find(close, begin + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(begin + open.size(), end - begin - open.size()));
}

// The "state" value of a chunk: the master as XML.
inline std::string master_xml(std::string_view chunk) {
  const std::string_view key("state\0", 6);
  if (!chunk.starts_with(key)) return {};
  chunk.remove_prefix(key.size());
  return std::string(chunk.substr(0, chunk.find('\0')));
}

inline std::optional<int> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::stoi(*text);
}

// The kit items of an instrument that are on, by id.
inline std::vector<ZynKitItem> kit_items(std::string_view instrument) {
  std::vector<ZynKitItem> items;
  for (int id = 0; id < 16; ++id) {
    const auto body = between(instrument, fmt::format("<INSTRUMENT_KIT_ITEM id=\"{}\">", id), "</INSTRUMENT_KIT_ITEM>");
    if (!body || !between(*body, "<par_bool name=\"enabled\" value=\"", "\"").value_or("").starts_with("yes")) continue;
    items.push_back({between(*body, "<string name=\"name\">", "</string>").value_or(""),
                     number(between(*body, "<par name=\"min_key\" value=\"", "\"")),
                     number(between(*body, "<par name=\"max_key\" value=\"", "\""))});
  }
  return items;
}

// The PART elements of the master, by id.
inline std::vector<ZynPart> zyn_parts(std::string_view xml) {
  std::vector<ZynPart> parts;
  for (int id = 0; id < 16; ++id) {
    const auto body = between(xml, fmt::format("<PART id=\"{}\">", id), "</PART>");
    if (!body) break;
    ZynPart part;
    part.enabled = body->find("<par_bool name=\"enabled\" value=\"yes\"") != std::string::npos;
    part.channel = number(between(*body, "<par name=\"rcv_chn\" value=\"", "\""));
    if (const auto info = between(*body, "<INSTRUMENT>", "</INFO>"))
      part.name = between(*info, "<string name=\"name\">", "</string>").value_or("");
    part.kit = kit_items(*body);
    parts.push_back(part);
  }
  return parts;
}

}  // namespace kelvane::run::testing
