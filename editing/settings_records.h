#pragma once
// Records of the editor settings file that the editing kit and both editors share: a MIDI trigger of a player
// action, a playback target, and the auto-quantize of recorded takes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "editing/quantize.h"
#include "editing/settings_read.h"

namespace style_editor {

using settings_json::Where;

// The MIDI message that fires an action. The channel counts 1-16 and a program 1-128, as players count them;
// note and controller numbers are 0-127.
struct TriggerConfig {
  enum class Type : std::uint8_t { Note, Cc, Program };

  Type type = Type::Note;
  std::uint8_t channel = 1;
  std::uint8_t number = 0;  // the key, the controller or the program
  bool operator==(const TriggerConfig&) const = default;
};

// "note", "cc", "program".
std::string_view type_name(TriggerConfig::Type type);
// The member that holds the number: "key", "number", "program".
std::string_view number_key(TriggerConfig::Type type);

// One playback target: slot 0 off, 1-16 the host slot of that number, 100 the MIDI output; channel 1-16.
struct BindingConfig {
  static constexpr std::uint8_t OFF = 0, MIDI_OUT = 100;

  std::uint8_t slot = 1;
  std::uint8_t channel = 1;
  bool operator==(const BindingConfig&) const = default;
};

struct AutoQuantConfig {
  quantize::Grid grid = quantize::Grid::Sixteenth;
  bool starts = true;
  bool ends = true;
  bool operator==(const AutoQuantConfig&) const = default;
};

// The path as a string, or null when there is none or when it is not UTF-8 text (then false: not kept).
bool write_file_path(common::json::Writer& w, const std::optional<std::filesystem::path>& path);

// Every member required ("type" first in the array form); any other "type" fails.
common::Status settings_read(const common::json::Value& v, TriggerConfig& out, const Where& at);
common::Status settings_read(const common::json::Value& v, BindingConfig& out, const Where& at);
common::Status settings_read(const common::json::Value& v, AutoQuantConfig& out, const Where& at);

// A binding list: a bad entry takes the binding of its position in `defaults`, or is dropped past them. A value
// that is not an array fails.
common::Status read_bindings(const common::json::Value& v, std::vector<BindingConfig>& out, const Where& at,
                             const std::vector<BindingConfig>& defaults);

// "type", then "channel", then the number's member.
void json_write(common::json::Writer& w, const TriggerConfig& trigger);
void json_write(common::json::Writer& w, const BindingConfig& binding);
void json_write(common::json::Writer& w, const AutoQuantConfig& auto_quant);

}  // namespace style_editor
