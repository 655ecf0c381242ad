#pragma once
// JSON writing: a streaming writer (pretty with two-space indentation, or compact on one line),
// shortest round-trip floats with ".0" on whole numbers, and json_write overloads that records extend.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common::json {

// Shortest text that reads back to the same value of its own width; whole numbers keep ".0".
// Non-finite values give "null" (JSON has no form for them).
std::string format_float(double value);
std::string format_float(float value);

// The text as a JSON string literal: quote, backslash and control characters escaped, the rest
// written as UTF-8 (ill-formed bytes become U+FFFD).
std::string quoted(std::string_view text);

enum class Style { Pretty, Compact };

class Writer {
 public:
  explicit Writer(Style style = Style::Pretty) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next value is this member's.
  void key(std::string_view key);

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void integer(std::uint64_t value);
  // Non-finite numbers are written as null.
  void number(double value);
  void number(float value);
  void string(std::string_view value);

  // key(name) followed by json_write of the value.
  template <typename T>
  Writer& member(std::string_view name, const T& value);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  Style style_;
  std::string out_;
  // One entry per open container: whether it has an element yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

inline void json_write(Writer& w, bool value) { w.boolean(value); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
void json_write(Writer& w, T value) {
  if constexpr (std::is_signed_v<T>) {
    w.integer(static_cast<std::int64_t>(value));
  } else {
    w.integer(static_cast<std::uint64_t>(value));
  }
}
inline void json_write(Writer& w, float value) { w.number(value); }
inline void json_write(Writer& w, double value) { w.number(value); }
inline void json_write(Writer& w, std::string_view value) { w.string(value); }
inline void json_write(Writer& w, const std::string& value) { w.string(value); }
inline void json_write(Writer& w, const char* value) { w.string(value); }
template <typename T>
void json_write(Writer& w, const std::optional<T>& value);
template <typename T>
void json_write(Writer& w, const std::vector<T>& values);
template <typename T>
void json_write(Writer& w, const std::map<std::string, T>& values);

template <typename T>
void json_write(Writer& w, const std::optional<T>& value) {
  if (value) {
    json_write(w, *value);
  } else {
    w.null();
  }
}

template <typename T>
void json_write(Writer& w, const std::vector<T>& values) {
  w.begin_array();
  for (const auto& value : values) json_write(w, value);
  w.end_array();
}

template <typename T>
void json_write(Writer& w, const std::map<std::string, T>& values) {
  w.begin_object();
  for (const auto& [key, value] : values) w.member(key, value);
  w.end_object();
}

template <typename T>
Writer& Writer::member(std::string_view name, const T& value) {
  key(name);
  json_write(*this, value);
  return *this;
}

// The value as pretty JSON (project and state files) or as one compact line (protocols).
template <typename T>
std::string to_pretty(const T& value) {
  Writer w(Style::Pretty);
  json_write(w, value);
  return w.take();
}
template <typename T>
std::string to_compact(const T& value) {
  Writer w(Style::Compact);
  json_write(w, value);
  return w.take();
}

// The string as a compact JSON literal (used in messages).
inline std::string to_compact_string(std::string_view text) { return quoted(text); }

}  // namespace common::json
