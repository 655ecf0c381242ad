/*
 * Produces JSON text piece by piece into one string. Each value or key first passes through
 * before_value, which decides from the stack of open containers and the after-key flag whether a
 * comma, line break or indentation is due. Callers must pair begin and end calls and follow each
 * key with one value, as nothing here checks it.
 */
#include "common/json_write.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"

namespace common::json {
namespace {

// A template so that a float is shortened at its own width: 0.1f gives "0.1", where widening to
// double first would give 0.10000000149011612.
template <typename F>
std::string shortest(F value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string out(buffer, result.ptr);
  // 3.0 comes out of to_chars as "3" and becomes "3.0"; 1e+20 already has an exponent and stays as
  // it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string format_float(double value) { return shortest(value); }
std::string format_float(float value) { return shortest(value); }

std::string quoted(std::string_view text) {
  // After this the text is valid UTF-8, so escaping byte by byte cannot split a character: bytes
  // of multi-byte sequences are all 0x80 or above.
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::from_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out += '"';
  for (const char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Without the cast, a signed char of 0x80 or above would be negative and be escaped as a
        // control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

void Writer::before_value() {
  // The key already wrote the comma and indentation for this member.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back()) out_ += ',';
  open_.back() = true;
  if (style_ == Style::Pretty) {
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }
}

void Writer::open(char bracket) {
  // Must precede the push, so that the comma and the element mark go to the parent.
  before_value();
  out_ += bracket;
  open_.push_back(false);
}

void Writer::close(char bracket) {
  // Needs an open container. An empty one closes on the same line, as "{}"; otherwise the bracket
  // is indented to the parent's depth, hence the pop first.
  const bool had_elements = open_.back();
  open_.pop_back();
  if (had_elements && style_ == Style::Pretty) {
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }
  out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view key) {
  before_value();
  out_ += quoted(key);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value) {
  before_value();
  out_ += fmt::format("{}", value);
}

void Writer::integer(std::uint64_t value) {
  before_value();
  out_ += fmt::format("{}", value);
}

void Writer::number(double value) {
  before_value();
  out_ += format_float(value);
}

void Writer::number(float value) {
  before_value();
  out_ += format_float(value);
}

void Writer::string(std::string_view value) {
  before_value();
  out_ += quoted(value);
}

}  // namespace common::json
