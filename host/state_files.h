#pragma once
// Plug-in state files: one small JSON record per plug-in position, with the state blobs in Base64.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "engine/plugin.h"

namespace kelvane::config {

// The content of a state file; all four keys required on reading.
struct StateFile {
  std::string plugin_path;
  std::string format;
  std::string component;
  std::string controller;
  bool operator==(const StateFile&) const = default;
};

common::Status json_read(const common::json::Value& v, StateFile& out);
void json_write(common::json::Writer& w, const StateFile& in);

// "slot{:02}-instrument.json" for slot index 0-15.
std::filesystem::path instrument_state_path(const std::filesystem::path& folder, std::size_t slot);
// "slot{:02}-fx{}.json" for a slot index below 16, "master-fx{}.json" for 16 or more.
std::filesystem::path state_path(const std::filesystem::path& folder, std::size_t slot, std::size_t effect);

// The record for a state taken from a plug-in loaded from `plugin_path`.
StateFile make_state_file(std::string plugin_path, std::string format, const engine::plugin::PluginState& state);
// The record as written to disk: pretty JSON, no line break after the closing brace.
std::string serialize(const StateFile& file);
// Reads a record from JSON text (any layout, or the array form).
common::Result<StateFile> parse_state_file(std::string_view text);
// Both blobs decoded: "состояние повреждено" with the decoder's message as its cause.
common::Result<engine::plugin::PluginState> decode_state(const StateFile& file);

// Whether a state file written for `saved` applies to a plug-in loaded from `loaded`: paths compare as the
// file system does (case-sensitively here, ASCII case-insensitively on Windows).
bool same_plugin_path(std::string_view saved, std::string_view loaded);

}  // namespace kelvane::config
