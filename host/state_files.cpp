/*
 * Converts a plug-in's state to JSON record text and back, and builds the file name for each
 * plug-in position. Saving runs make_state_file and then serialize; loading runs parse_state_file
 * and then decode_state. Nothing here opens a file, so reading and writing the disk is left to the
 * caller.
 */
#include "host/state_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/base64.h"

namespace kelvane::config {

common::Status json_read(const common::json::Value& v, StateFile& out) {
  return common::json::Record(v, "struct StateFile")
      .required("plugin_path", out.plugin_path)
      .required("format", out.format)
      .required("component", out.component)
      .required("controller", out.controller)
      .read();
}

void json_write(common::json::Writer& w, const StateFile& in) {
  w.begin_object();
  w.member("plugin_path", in.plugin_path);
  w.member("format", in.format);
  w.member("component", in.component);
  w.member("controller", in.controller);
  w.end_object();
}

std::filesystem::path instrument_state_path(const std::filesystem::path& folder, std::size_t slot) {
  return folder / fmt::format("slot{:02}-instrument.json", slot + 1);
}

std::filesystem::path state_path(const std::filesystem::path& folder, std::size_t slot, std::size_t effect) {
  // Indexes count from 0 but names from 1: slot 15, effect 0 gives slot16-fx1.json, while slot 16,
  // effect 0 gives master-fx1.json. From 16 up the slot number is dropped, so those slots share
  // names.
  if (slot < 16) return folder / fmt::format("slot{:02}-fx{}.json", slot + 1, effect + 1);
  return folder / fmt::format("master-fx{}.json", effect + 1);
}

StateFile make_state_file(std::string plugin_path, std::string format, const engine::plugin::PluginState& state) {
  return StateFile{std::move(plugin_path), std::move(format), common::base64::encode(state.component),
                   common::base64::encode(state.controller)};
}

std::string serialize(const StateFile& file) { return common::json::to_pretty(file); }

common::Result<StateFile> parse_state_file(std::string_view text) { return common::json::read<StateFile>(text); }

common::Result<engine::plugin::PluginState> decode_state(const StateFile& file) {
  engine::plugin::PluginState state;
  state.component = KV_TRY_CTX(common::base64::decode(file.component), "состояние повреждено");
  state.controller = KV_TRY_CTX(common::base64::decode(file.controller), "состояние повреждено");
  return state;
}

bool same_plugin_path(std::string_view saved, std::string_view loaded) {
#ifdef _WIN32
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes must be compared first: this form of std::equal reads as many characters from
  // `loaded` as `saved` has, and would run past the end of a shorter one. Bytes outside A-Z must
  // match exactly.
  return saved.size() == loaded.size() &&
         std::equal(saved.begin(), saved.end(), loaded.begin(), [&](char a, char b) { return lower(a) == lower(b); });
#else
  return saved == loaded;
#endif
}

}  // namespace kelvane::config
