/*
 * Turns JSON text into a tree of Values that know their line and column, leaving the syntax to
 * nlohmann's SAX parser. parse gives that parser iterators which write their progress to a shared
 * cursor. Each Builder callback scans from the end of the previous token to the start of its own,
 * has the Locator convert that offset, then moves scan_from_ on, so callbacks depend on arriving
 * in document order. The first failure is kept, and finish yields either it or the root.
 */
#include "common/json_value.h"

#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_write.h"

namespace common::json {
namespace {

// A char iterator that publishes how far the parser has read.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  // The parser works on its own copies of the iterator, so progress goes out through the shared
  // pointer. After a step it points one past the last byte read.
  TrackingIterator& operator++() {
    *cursor_ = ++at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

// Turns byte offsets into lines and columns, walking forward from the last answer.
class Locator {
 public:
  explicit Locator(std::string_view text) : text_(text) {}

  Position at(std::size_t offset) {
    if (offset > text_.size()) offset = text_.size();
    if (offset < offset_) *this = Locator(text_);
    for (; offset_ < offset; ++offset_) {
      const auto byte = static_cast<unsigned char>(text_[offset_]);
      if (byte == '\n') {
        ++position_.line;
        position_.column = 1;
      } else if ((byte & 0xC0) != 0x80) {
        // UTF-8 continuation bytes (10xxxxxx) add no column: in `éa` the `a` is at byte offset 2
        // and column 2.
        ++position_.column;
      }
    }
    return position_;
  }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  Position position_;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: what; last read: 'x'" -> "what":
// the position is ours, and the raw token only confuses.
std::string plain_message(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    const auto colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  std::string message(what);
  const auto last_read = message.find("; last read: '");
  if (last_read != std::string::npos) {
    // When an expectation follows the token, only the token goes: "what; last read: '}'; expected
    // string" becomes "what; expected string", the + 1 taking the closing quote too. Otherwise
    // everything from "; last read" on is cut.
    const auto expected = message.find("'; expected", last_read);
    message.erase(last_read, expected == std::string::npos ? std::string::npos : expected + 1 - last_read);
  }
  return message;
}

}  // namespace

// SAX handler that builds the Value tree with positions.
class Builder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  Builder(std::string_view text, const char* const* cursor) : text_(text), cursor_(cursor), locator_(text) {}

  bool null() {
    add(Value::Kind::Null);
    return true;
  }
  bool boolean(bool v) {
    add(Value::Kind::Bool).bool_ = v;
    return true;
  }
  bool number_integer(number_integer_t v) {
    Value& value = add_number(Value::Kind::Int);
    value.int_ = v;
    value.float_ = static_cast<double>(v);
    return true;
  }
  bool number_unsigned(number_unsigned_t v) {
    // int_ stays 0 here, just as uint_ does for a negative number, so readers must check kind()
    // before as_int or as_uint.
    Value& value = add_number(Value::Kind::Uint);
    value.uint_ = v;
    value.float_ = static_cast<double>(v);
    return true;
  }
  // Integers that fit neither 64-bit type arrive here too: 18446744073709551616 becomes a Float.
  bool number_float(number_float_t v, const string_t&) {
    add_number(Value::Kind::Float).float_ = v;
    return true;
  }
  bool string(string_t& v) {
    add(Value::Kind::String).text_ = std::move(v);
    return true;
  }
  // Required by the SAX interface; JSON text has no binary values.
  bool binary(binary_t&) { return false; }
  bool key(string_t& k) {
    // The position must be taken before scan_from_ moves past the key. Both are held until place
    // builds the member.
    key_position_ = locator_.at(token_start());
    scan_from_ = read_offset();
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The parser counts bytes read, so its position is one past the offending byte: for `[1,]` it
    // is 4, giving offset 3 and column 4.
    const std::size_t offset = position > 0 ? position - 1 : 0;
    fail(plain_message(e.what()), locator_.at(offset));
    return false;
  }

  // Moves the error or the tree out, so it can be called only once. The generic message covers a
  // callback that returned false without calling fail.
  Result<Value> finish(bool parsed) {
    if (error_) return std::move(*error_);
    if (!parsed) return Error("malformed JSON" + position_suffix(locator_.at(read_offset())));
    return std::move(root_);
  }

 private:
  std::size_t read_offset() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

  // The first byte of the current token: past white space and separators after the previous one.
  std::size_t token_start() const {
    std::size_t i = scan_from_;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != ':') break;
      ++i;
    }
    return i;
  }

  Value& place() {
    if (stack_.empty()) return root_;
    Value& parent = *stack_.back();
    if (parent.kind_ == Value::Kind::Array) return parent.items_.emplace_back();
    // key_ is moved from here; the parser calls key before each member's value, which fills it
    // again.
    parent.members_.push_back(Member{std::move(key_), key_position_, Value()});
    return parent.members_.back().value;
  }

  Value& add(Value::Kind kind) {
    // token_start depends on the old scan_from_, so the start is found before the next line moves
    // it.
    const Position at = locator_.at(token_start());
    scan_from_ = read_offset();
    Value& value = place();
    value.kind_ = kind;
    value.start_ = value.end_ = at;
    return value;
  }

  // Numbers are read one byte too far, so the next token starts right after the digits.
  Value& add_number(Value::Kind kind) {
    const std::size_t start = token_start();
    std::size_t end = start;
    while (end < text_.size() && std::string_view("0123456789+-.eE").find(text_[end]) != std::string_view::npos) {
      ++end;
    }
    const Position at = locator_.at(start);
    // Using read_offset() here would lose the closing bracket's place: in `[12]` the cursor is
    // already at 4, past the `]` at offset 3, while end is 3.
    scan_from_ = end;
    Value& value = place();
    value.kind_ = kind;
    value.start_ = value.end_ = at;
    return value;
  }

  bool open(Value::Kind kind) {
    // Tested before the push, so 128 nested containers pass and the 129th fails at its opening
    // bracket.
    if (stack_.size() >= kMaxDepth) {
      fail("recursion limit exceeded", locator_.at(token_start()));
      return false;
    }
    // add runs before the push, so the container is placed in its parent and not in itself.
    stack_.push_back(&add(kind));
    return true;
  }

  bool close() {
    // Replaces the end that add had set equal to the start. The parser reports only matched
    // brackets, so the stack is not empty here.
    stack_.back()->end_ = locator_.at(token_start());
    scan_from_ = read_offset();
    stack_.pop_back();
    return true;
  }

  void fail(std::string message, Position at) {
    if (!error_) error_ = Error(message + position_suffix(at));
  }

  std::string_view text_;
  const char* const* cursor_;
  Locator locator_;
  std::size_t scan_from_ = 0;
  Value root_;
  // Open containers, outermost first. Only the innermost one gains elements, so no vector
  // reallocates while a Value inside it is still open and pointed to.
  std::vector<Value*> stack_;
  std::string key_;
  Position key_position_;
  std::optional<Error> error_;
};

std::string position_suffix(Position at) { return fmt::format(" at line {} column {}", at.line, at.column); }

// Kinds other than numbers give 0.0, the initial float_.
double Value::as_double() const {
  switch (kind_) {
    case Kind::Int: return static_cast<double>(int_);
    case Kind::Uint: return static_cast<double>(uint_);
    default: return float_;
  }
}

// A linear search: {"a":1,"a":2} yields the 1. Values that are not objects have no members and
// give null. The pointer refers into this Value and lasts no longer than it.
const Value* Value::find(std::string_view key) const {
  for (const auto& member : members_) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

Error Value::error(std::string_view message) const { return Error(std::string(message) + position_suffix(start_)); }

std::string Value::describe() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return fmt::format("boolean `{}`", bool_);
    case Kind::Int: return fmt::format("integer `{}`", int_);
    case Kind::Uint: return fmt::format("integer `{}`", uint_);
    case Kind::Float: return fmt::format("floating point `{}`", format_float(float_));
    // Quoting escapes line feeds and other control characters, so the text stays on one line
    // within a message.
    case Kind::String: return fmt::format("string {}", to_compact_string(text_));
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

Result<Value> parse(std::string_view text) {
  const char* cursor = text.data();
  Builder builder(text, &cursor);
  // The last argument makes the parser strict: anything but white space after the value is an
  // error.
  const bool parsed = nlohmann::json::sax_parse(TrackingIterator(text.data(), &cursor),
                                                TrackingIterator(text.data() + text.size(), &cursor), &builder,
                                                nlohmann::json::input_format_t::json, true);
  return builder.finish(parsed);
}

}  // namespace common::json
