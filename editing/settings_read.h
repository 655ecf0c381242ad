#pragma once
// Forgiving reading of the editor settings file. A member that is missing, repeated or of a bad value falls back
// to its default alone and is named in a report; unknown keys are skipped; letter case counts. A record may also
// be an array of its values in declaration order: missing trailing values fall back, extra ones are ignored.
//
//   common::Status settings_read(const Value& v, MidiOutConfig& out, const Where& at) {
//     return Lenient(v, at, "struct MidiOutConfig").field("port", out.port).field("melody", out.melody).read();
//   }
//
// A record's own read fails only when it is not an object or array, or when a required member is missing or
// bad; its holder then falls back for the whole record.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"

namespace style_editor::settings_json {

using common::json::Value;

// The members that fell back, one line each: "input.split: missing field `split`".
struct Report {
  std::vector<std::string> lines;
};

// Where a value sits in the document, for the report.
class Where {
 public:
  explicit Where(Report& report) : report_(&report) {}

  Where key(std::string_view key) const;
  Where index(std::size_t index) const;
  // Adds "{path}: {why}" to the report.
  void fell_back(std::string_view why) const;
  const std::string& path() const { return path_; }

 private:
  Where(Report* report, std::string path) : report_(report), path_(std::move(path)) {}
  Report* report_;
  std::string path_;
};

// A remembered file: a string, or null for none.
common::Status settings_read(const Value& v, std::optional<std::filesystem::path>& out, const Where& at);

// Reads one value: a record through its settings_read(value, out, where), anything else through the common JSON
// reader (which refuses a wrong kind, a fraction or an integer out of range, and null outside optionals).
template <typename T>
common::Status read_value(const Value& v, T& out, const Where& at) {
  if constexpr (requires { settings_read(v, out, at); }) {
    return settings_read(v, out, at);
  } else {
    using common::json::json_read;
    return json_read(v, out);
  }
}

class Lenient {
 public:
  using Reader = std::function<common::Status(const Value&, const Where&)>;
  using Fallback = std::function<void()>;

  enum class Presence {
    Optional,  // missing: the fallback, silently
    Expected,  // missing: the fallback, reported
    Required,  // missing, repeated or bad: the whole record fails
  };
  enum class Strictness {
    PerMember,  // a bad or repeated member falls back alone
    Whole,      // a bad or repeated member fails the whole record
  };

  // `name` is what a failure says was expected, e.g. "struct InputConfig".
  Lenient(const Value& value, Where at, std::string_view name, Strictness strictness = Strictness::PerMember)
      : value_(value), at_(std::move(at)), name_(name), strictness_(strictness) {}

  // A member whose fallback is the value `out` holds now (the record default).
  template <typename T>
  Lenient& field(std::string_view key, T& out, Presence presence = Presence::Optional) {
    T fallback = out;
    return field(key, out, std::move(fallback), presence);
  }
  // A member with its own fallback.
  template <typename T>
  Lenient& field(std::string_view key, T& out, T fallback, Presence presence = Presence::Optional) {
    return custom(
        key, [&out](const Value& v, const Where& at) { return read_into(v, out, at); },
        [&out, fallback = std::move(fallback)] { out = fallback; }, presence);
  }
  template <typename T>
  Lenient& required(std::string_view key, T& out) {
    return field(key, out, Presence::Required);
  }
  // A member read by its own function; the reader leaves its target as it was when it fails.
  Lenient& custom(std::string_view key, Reader reader, Fallback fallback, Presence presence = Presence::Optional) {
    fields_.push_back(Field{key, std::move(reader), std::move(fallback), presence});
    return *this;
  }

  common::Status read() const;

 private:
  struct Field {
    std::string_view key;
    Reader reader;
    Fallback fallback;
    Presence presence;
  };

  // Reads into a copy, so that a failed read leaves the target untouched.
  template <typename T>
  static common::Status read_into(const Value& v, T& out, const Where& at) {
    T value = out;
    if (auto status = read_value(v, value, at); !status) return status;
    out = std::move(value);
    return common::ok();
  }

  common::Status read_object() const;
  common::Status read_array() const;
  // One member present once; falls back or fails when its value is bad.
  common::Status read_one(const Field& field, const Value& v, const Where& at) const;
  common::Status absent(const Field& field, const Where& at) const;

  const Value& value_;
  Where at_;
  std::string_view name_;
  Strictness strictness_;
  std::vector<Field> fields_;
};

// A list whose bad entries fall back one by one: to the fallback of their position, or are dropped when that
// gives none. A value that is not an array fails.
template <typename T>
common::Status read_list(const Value& v, std::vector<T>& out, const Where& at,
                         const std::function<std::optional<T>(std::size_t)>& fallback_at) {
  if (!v.is_array()) return common::json::invalid_type(v, "a sequence");
  std::vector<T> values;
  values.reserve(v.items().size());
  for (std::size_t i = 0; i < v.items().size(); ++i) {
    const Where here = at.index(i);
    std::optional<T> fallback = fallback_at(i);
    T value = fallback.value_or(T{});
    if (auto status = read_value(v.items()[i], value, here); !status) {
      here.fell_back(status.error().chain());
      if (!fallback) continue;
      value = std::move(*fallback);
    }
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return common::ok();
}

// A map that keeps every key, a repeated key with its last value. A bad entry is dropped alone, or fails the
// whole map when `drop_bad` is false. A value that is not an object fails.
template <typename T>
common::Status read_map(const Value& v, std::map<std::string, T>& out, const Where& at, bool drop_bad = true) {
  if (!v.is_object()) return common::json::invalid_type(v, "a map");
  std::map<std::string, T> values;
  for (const auto& member : v.members()) {
    const Where here = at.key(member.key);
    T value{};
    if (auto status = read_value(member.value, value, here); !status) {
      if (!drop_bad) return status;
      here.fell_back(status.error().chain());
      continue;
    }
    values[member.key] = std::move(value);
  }
  out = std::move(values);
  return common::ok();
}

}  // namespace style_editor::settings_json
