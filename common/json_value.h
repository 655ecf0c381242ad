#pragma once
// A parsed JSON document: values with their positions, object members in the order written
// (repeated keys kept, so that readers can refuse them).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace common::json {

// Line and column (characters) from 1.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  bool operator==(const Position&) const = default;
};

// The suffix " at line {} column {}" that every reading error carries.
std::string position_suffix(Position at);

// Objects and arrays nest at most this deep.
inline constexpr std::size_t kMaxDepth = 128;

struct Member;

class Value {
 public:
  enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

  Value() = default;

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  // A JSON integer (Int holds the negative ones, Uint the others).
  bool is_integer() const { return kind_ == Kind::Int || kind_ == Kind::Uint; }
  bool is_number() const { return is_integer() || kind_ == Kind::Float; }

  bool as_bool() const { return bool_; }
  std::int64_t as_int() const { return int_; }
  std::uint64_t as_uint() const { return uint_; }
  // Any number as a double.
  double as_double() const;
  const std::string& as_string() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }

  // The first member with the key, or null.
  const Value* find(std::string_view key) const;

  // Where the value starts; for objects and arrays `end` is the closing bracket.
  Position position() const { return start_; }
  Position end() const { return end_; }

  // An error at the value's start: the message with the position suffix.
  Error error(std::string_view message) const;

  // The value as reading errors name what they found: null, boolean `true`, integer `5`,
  // floating point `1.5`, string "x", sequence, map.
  std::string describe() const;

 private:
  friend class Builder;

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double float_ = 0.0;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  Position start_;
  Position end_;
};

struct Member {
  std::string key;
  Position key_position;
  Value value;
};

// Parses one JSON value; only JSON white space may surround it. Numbers that overflow a double,
// nesting deeper than kMaxDepth and every syntax error fail with the position suffix.
Result<Value> parse(std::string_view text);

}  // namespace common::json
