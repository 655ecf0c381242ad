/*
 * Maps triggers, playback targets and auto-quantize settings to JSON and back. Readers describe
 * their members to Lenient, and writers use the same keys, so a renamed key must change on both
 * sides. A trigger's number has a key that depends on its type, and number_key supplies it to
 * both.
 */
#include "editing/settings_records.h"

#include "platform/files.h"

namespace style_editor {

using common::Status;
using common::json::Value;
using settings_json::Lenient;

namespace {

// Both arrays are indexed by the value of TriggerConfig::Type and must keep its order: Cc is 1,
// giving "cc" and "number".
constexpr std::string_view kTypes[] = {"note", "cc", "program"};
constexpr std::string_view kNumberKeys[] = {"key", "number", "program"};

Status read_type(const Value& v, TriggerConfig::Type& out) {
  if (!v.is_string()) return common::json::invalid_type(v, "a string");
  for (std::size_t i = 0; i < std::size(kTypes); ++i) {
    if (v.as_string() == kTypes[i]) {
      out = TriggerConfig::Type(i);
      return common::ok();
    }
  }
  return common::json::unknown_variant(v, v.as_string(), {"note", "cc", "program"});
}

}  // namespace

// The remainder keeps a value outside the enum within the array: 3 would give "note".
std::string_view type_name(TriggerConfig::Type type) { return kTypes[std::size_t(type) % std::size(kTypes)]; }
std::string_view number_key(TriggerConfig::Type type) {
  return kNumberKeys[std::size_t(type) % std::size(kNumberKeys)];
}

bool write_file_path(common::json::Writer& w, const std::optional<std::filesystem::path>& path) {
  const auto text = path ? platform::utf8_text(*path) : std::nullopt;
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
  // False only when a path exists but has no UTF-8 text; no path at all is written as null and
  // counts as kept.
  return text || !path;
}

Status settings_read(const Value& v, TriggerConfig& out, const Where& at) {
  // The number's member is named by the type, so the type is found first.
  const Value* type = v.is_object() ? v.find("type") : v.is_array() && !v.items().empty() ? &v.items()[0] : nullptr;
  // Without a type to find, Note is just a placeholder: the read below then fails on the missing
  // "type" or on the wrong kind of value.
  TriggerConfig::Type kind = TriggerConfig::Type::Note;
  if (type != nullptr) KV_TRY(read_type(*type, kind));
  // Reading into a local leaves `out` untouched on failure. {"type": "cc", "channel": 10,
  // "number": 64} becomes Cc, 10, 64. The empty fallback of "type" is never run, as a required
  // member fails instead.
  TriggerConfig read{kind, 1, 0};
  KV_TRY(Lenient(v, at, "internally tagged enum TriggerConfig")
             .custom(
                 "type", [&](const Value& t, const Where&) { return read_type(t, read.type); }, [] {},
                 Lenient::Presence::Required)
             .required("channel", read.channel)
             .required(number_key(kind), read.number)
             .read());
  out = read;
  return common::ok();
}

// The slot is stored before the channel is read, so a bad channel can leave `out` half changed;
// read_list reads into a temporary value for each entry.
Status settings_read(const Value& v, BindingConfig& out, const Where& at) {
  return Lenient(v, at, "struct BindingConfig").required("slot", out.slot).required("channel", out.channel).read();
}

// Defaults are the values `out` holds on entry, so the caller must set them first.
Status settings_read(const Value& v, AutoQuantConfig& out, const Where& at) {
  return Lenient(v, at, "struct AutoQuantConfig")
      .field("grid", out.grid)
      .field("starts", out.starts)
      .field("ends", out.ends)
      .read();
}

// Positions count entries in the document: with two defaults, a bad entry 1 takes defaults[1],
// while a bad entry 5 is dropped and later ones move up. A short list is not filled from the
// defaults.
Status read_bindings(const Value& v, std::vector<BindingConfig>& out, const Where& at,
                     const std::vector<BindingConfig>& defaults) {
  return settings_json::read_list<BindingConfig>(v, out, at, [&](std::size_t position) {
    return position < defaults.size() ? std::optional(defaults[position]) : std::nullopt;
  });
}

// Writing "type" first is for the reader of the file; in an object, settings_read finds it at any
// place.
void json_write(common::json::Writer& w, const TriggerConfig& trigger) {
  w.begin_object();
  w.member("type", type_name(trigger.type));
  w.member("channel", trigger.channel);
  w.member(number_key(trigger.type), trigger.number);
  w.end_object();
}

void json_write(common::json::Writer& w, const BindingConfig& binding) {
  w.begin_object();
  w.member("slot", binding.slot);
  w.member("channel", binding.channel);
  w.end_object();
}

void json_write(common::json::Writer& w, const AutoQuantConfig& auto_quant) {
  w.begin_object();
  w.member("grid", auto_quant.grid);
  w.member("starts", auto_quant.starts);
  w.member("ends", auto_quant.ends);
  w.end_object();
}

}  // namespace style_editor
