/*
 * Reads parsed JSON values into C++ variables and reports the first mismatch with its place in the
 * text. Scalars write their target only on success. A Record matches fields by key for an object
 * and by index for an array, and its readers write straight into the caller's variables, so a
 * failed record can leave earlier fields already changed.
 */
#include "common/json_read.h"

#include <cmath>

namespace common::json {

Error invalid_type(const Value& found, std::string_view expected) {
  return found.error(fmt::format("invalid type: {}, expected {}", found.describe(), expected));
}

Error invalid_value(const Value& found, std::string_view expected) {
  return found.error(fmt::format("invalid value: {}, expected {}", found.describe(), expected));
}

Error unknown_variant(const Value& at, std::string_view found, std::initializer_list<std::string_view> variants) {
  std::string expected;
  for (const auto& name : variants) {
    if (!expected.empty()) expected += ", ";
    expected += fmt::format("`{}`", name);
  }
  return at.error(fmt::format("unknown variant `{}`, expected one of {}", found, expected));
}

Status json_read(const Value& v, bool& out) {
  if (!v.is_bool()) return invalid_type(v, "a boolean");
  out = v.as_bool();
  return ok();
}

Status json_read(const Value& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.as_string();
  return ok();
}

Status json_read(const Value& v, double& out) {
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.as_double();
  return ok();
}

Status json_read(const Value& v, float& out) {
  if (!v.is_number()) return invalid_type(v, "f32");
  // The check follows the narrowing because a finite double can overflow a float: 1e39 becomes
  // infinity and is refused, and out keeps its old value.
  const auto narrowed = static_cast<float>(v.as_double());
  if (!std::isfinite(narrowed)) return invalid_value(v, "a finite f32");
  out = narrowed;
  return ok();
}

Status Record::read() {
  if (value_.is_object()) return read_object();
  if (value_.is_array()) return read_array();
  return invalid_type(value_, name_);
}

Status Record::read_object() {
  for (const auto& member : value_.members()) {
    Field* field = nullptr;
    for (auto& candidate : fields_) {
      if (candidate.key == member.key) field = &candidate;
    }
    // Skipped before the duplicate check, so an undeclared key may repeat without an error.
    if (field == nullptr) continue;
    if (field->seen) {
      return Error(fmt::format("duplicate field `{}`", member.key) + position_suffix(member.key_position));
    }
    field->seen = true;
    KV_TRY(field->reader(member.value));
  }
  // Runs after all members are read, so a bad value is reported ahead of a missing field. Absence
  // has no position of its own, so the object's end is given.
  for (const auto& field : fields_) {
    if (field.required && !field.seen) {
      return Error(fmt::format("missing field `{}`", field.key) + position_suffix(value_.end()));
    }
  }
  return ok();
}

Status Record::read_array() {
  const auto& items = value_.items();
  if (items.size() > fields_.size()) {
    // Points at the first surplus element: with 2 fields and 3 items, that is items[2].
    return items[fields_.size()].error(
        fmt::format("invalid length {}, expected {} with {} elements", items.size(), name_, fields_.size()));
  }
  for (std::size_t i = 0; i < items.size(); ++i) KV_TRY(fields_[i].reader(items[i]));
  // A short array is accepted when every field past its end is optional; those keep their values.
  // With three fields and the third required, two items fail, though the first two have been read
  // by then.
  for (std::size_t i = items.size(); i < fields_.size(); ++i) {
    if (fields_[i].required) {
      return Error(fmt::format("invalid length {}, expected {} with {} elements", items.size(), name_,
                               fields_.size()) +
                   position_suffix(value_.end()));
    }
  }
  return ok();
}

}  // namespace common::json
