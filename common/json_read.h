#pragma once
// Typed reading of a parsed JSON value. Every failure names what was found and what was expected,
// and ends with " at line {} column {}".
//
// Records read themselves with Record, declaring their fields in declaration order:
//
//   common::Status json_read(const common::json::Value& v, Audio& out) {
//     return common::json::Record(v, "struct Audio")
//         .field("host", out.host)          // missing: keeps the default already in `out`
//         .required("rate", out.rate)       // missing: "missing field `rate`"
//         .read();
//   }
//
// Unknown keys are skipped, a declared key given twice fails with "duplicate field `{}`", and the
// record may also be written as an array of its values in declaration order.

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_value.h"
#include "common/result.h"

namespace common::json {

// "invalid type: {found}, expected {expected}" at the value.
Error invalid_type(const Value& found, std::string_view expected);
// "invalid value: {found}, expected {expected}" at the value.
Error invalid_value(const Value& found, std::string_view expected);
// "unknown variant `{found}`, expected one of `a`, `b`" at the value.
Error unknown_variant(const Value& at, std::string_view found, std::initializer_list<std::string_view> variants);

// Names of the types in messages, as "u8", "i32", "f64".
template <std::integral T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

Status json_read(const Value& v, bool& out);
Status json_read(const Value& v, std::string& out);
Status json_read(const Value& v, double& out);
// Narrowed from the double reading; a value that does not fit a finite float fails.
Status json_read(const Value& v, float& out);

// Only a JSON integer within T's range.
template <std::integral T>
  requires(!std::same_as<T, bool>)
Status json_read(const Value& v, T& out) {
  if (v.kind() == Value::Kind::Uint) {
    if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return invalid_value(v, integer_name<T>());
    }
    out = static_cast<T>(v.as_uint());
    return ok();
  }
  if (v.kind() == Value::Kind::Int) {
    if constexpr (std::is_unsigned_v<T>) {
      return invalid_value(v, integer_name<T>());
    } else {
      if (v.as_int() < std::numeric_limits<T>::min() || v.as_int() > std::numeric_limits<T>::max()) {
        return invalid_value(v, integer_name<T>());
      }
      out = static_cast<T>(v.as_int());
      return ok();
    }
  }
  return invalid_type(v, integer_name<T>());
}

template <typename T>
Status json_read(const Value& v, std::optional<T>& out);
template <typename T>
Status json_read(const Value& v, std::vector<T>& out);
template <typename T>
Status json_read(const Value& v, std::map<std::string, T>& out);

// null: absent; anything else is read as T.
template <typename T>
Status json_read(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  T value{};
  KV_TRY(json_read(v, value));
  out = std::move(value);
  return ok();
}

template <typename T>
Status json_read(const Value& v, std::vector<T>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> values;
  values.reserve(v.items().size());
  for (const auto& item : v.items()) {
    T value{};
    KV_TRY(json_read(item, value));
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return ok();
}

// Every key is kept; a repeated key keeps its last value.
template <typename T>
Status json_read(const Value& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  std::map<std::string, T> values;
  for (const auto& member : v.members()) {
    T value{};
    KV_TRY(json_read(member.value, value));
    values[member.key] = std::move(value);
  }
  out = std::move(values);
  return ok();
}

// Reads one record from an object (members in any order) or from its array form.
class Record {
 public:
  using Reader = std::function<Status(const Value&)>;

  // `name` is what messages say was expected, e.g. "struct SlotConfig".
  Record(const Value& value, std::string_view name) : value_(value), name_(name) {}

  // A field whose missing key keeps the value already in `out`.
  template <typename T>
  Record& field(std::string_view key, T& out) {
    return custom(key, [&out](const Value& v) { return json_read(v, out); });
  }
  // A field that must be present.
  template <typename T>
  Record& required(std::string_view key, T& out) {
    return custom(key, [&out](const Value& v) { return json_read(v, out); }, true);
  }
  // A field read by its own function.
  Record& custom(std::string_view key, Reader reader, bool required = false) {
    fields_.push_back(Field{key, std::move(reader), required, false});
    return *this;
  }

  // Reads the declared fields; stops at the first failure.
  Status read();

 private:
  struct Field {
    std::string_view key;
    Reader reader;
    bool required;
    bool seen;
  };

  Status read_object();
  Status read_array();

  const Value& value_;
  std::string_view name_;
  std::vector<Field> fields_;
};

// Parses the whole text and reads a T from it (T starts at its defaults).
template <typename T>
Result<T> read(std::string_view text) {
  const Value value = KV_TRY(parse(text));
  T out{};
  KV_TRY(json_read(value, out));
  return out;
}

}  // namespace common::json
