/*
 * Reads settings records member by member, replacing what can't be used and noting it in the
 * report. Lenient walks its registered fields rather than the document's members, which is how
 * unknown keys get skipped, and sends each value through read_one or absent. Where carries the
 * path along, and each copy points to the same Report, which must outlive them.
 */
#include "editing/settings_read.h"

#include <fmt/format.h>

namespace style_editor::settings_json {

using common::Error;
using common::Status;
using common::json::position_suffix;

// At the root the key stands alone; below it, "input" and "split" give "input.split".
Where Where::key(std::string_view key) const {
  return Where(report_, path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key));
}

Where Where::index(std::size_t index) const { return Where(report_, fmt::format("{}[{}]", path_, index)); }

void Where::fell_back(std::string_view why) const {
  report_->lines.push_back(fmt::format("{}: {}", path_.empty() ? "(document)" : path_, why));
}

Status settings_read(const Value& v, std::optional<std::filesystem::path>& out, const Where&) {
  if (v.is_null()) {
    out.reset();
    return common::ok();
  }
  if (!v.is_string()) return common::json::invalid_type(v, "a path or null");
  const std::string& text = v.as_string();
  // Going through u8string makes the path take the bytes as UTF-8 on each platform, rather than in
  // the narrow encoding Windows would assume.
  out = std::filesystem::path(std::u8string(text.begin(), text.end()));
  return common::ok();
}

Status Lenient::read() const {
  if (value_.is_object()) return read_object();
  if (value_.is_array()) return read_array();
  return common::json::invalid_type(value_, name_);
}

// A failure stops at that field, and fields read before it keep their new values.
Status Lenient::read_object() const {
  for (const auto& field : fields_) {
    const Where at = at_.key(field.key);
    const Value* found = nullptr;
    std::optional<common::json::Position> repeated;
    for (const auto& member : value_.members()) {
      if (member.key != field.key) continue;
      if (found != nullptr) {
        // The search goes on after the first match just to find a repeat; the position reported is
        // the second key's.
        repeated = member.key_position;
        break;
      }
      found = &member.value;
    }
    if (found == nullptr) {
      KV_TRY(absent(field, at));
      continue;
    }
    if (repeated) {
      const std::string why = fmt::format("duplicate field `{}`", field.key) + position_suffix(*repeated);
      if (field.presence == Presence::Required || strictness_ == Strictness::Whole) return Error(why);
      // Neither of the repeated values is read, even if one of them is good.
      field.fallback();
      at.fell_back(why);
      continue;
    }
    KV_TRY(read_one(field, *found, at));
  }
  return common::ok();
}

// Position alone decides the member, so the order of the field calls is part of the file format.
Status Lenient::read_array() const {
  const auto& items = value_.items();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Where at = at_.key(fields_[i].key);
    if (i < items.size()) {
      KV_TRY(read_one(fields_[i], items[i], at));
    } else {
      KV_TRY(absent(fields_[i], at));
    }
  }
  return common::ok();
}

Status Lenient::read_one(const Field& field, const Value& v, const Where& at) const {
  auto status = field.reader(v, at);
  if (status) return status;
  if (field.presence == Presence::Required || strictness_ == Strictness::Whole) return status;
  field.fallback();
  at.fell_back(status.error().chain());
  return common::ok();
}

// Strictness is not consulted: even under Whole, a missing member falls back unless it is
// Required.
Status Lenient::absent(const Field& field, const Where& at) const {
  const std::string why = fmt::format("missing field `{}`", field.key);
  switch (field.presence) {
    case Presence::Required:
      return Error(why + position_suffix(value_.end()));
    case Presence::Expected:
      at.fell_back(why);
      [[fallthrough]];
    case Presence::Optional:
      field.fallback();
      return common::ok();
  }
  return common::ok();
}

}  // namespace style_editor::settings_json
