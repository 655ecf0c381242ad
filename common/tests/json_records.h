/*
 * Gives the JSON tests plain structs with readers and writers picked by overload. Inner and Outer
 * go both ways and have defaulted equality, so a test can write a value, read it back and compare
 * it whole; Outer holds Inner directly and in a vector, so its overloads lean on Inner's. Request
 * is only read, and its tag is checked after its fields.
 */
#pragma once
// Small records for the JSON tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace common::json::testing {

struct Inner {
  std::uint8_t channel = 16;
  std::optional<std::uint32_t> rate;
  std::string name = "x";
  bool operator==(const Inner&) const = default;
};

struct Outer {
  bool on = true;
  float level = 0.0f;
  double tempo = 120.0;
  std::vector<Inner> inners;
  Inner inner;
  std::int8_t transpose = 0;
  bool operator==(const Outer&) const = default;
};

// A tagged request with required fields.
struct Request {
  std::string cmd;
  std::string title;
  std::uint32_t max_block = 0;
};

inline Status json_read(const Value& v, Inner& out) {
  return Record(v, "struct Inner").field("channel", out.channel).field("rate", out.rate).field("name", out.name).read();
}

inline Status json_read(const Value& v, Outer& out) {
  return Record(v, "struct Outer")
      .field("on", out.on)
      .field("level", out.level)
      .field("tempo", out.tempo)
      .field("inners", out.inners)
      .field("inner", out.inner)
      .field("transpose", out.transpose)
      .read();
}

inline Status json_read(const Value& v, Request& out) {
  KV_TRY(Record(v, "internally tagged enum Request")
             .required("cmd", out.cmd)
             .field("title", out.title)
             .field("max_block", out.max_block)
             .read());
  // The lookup runs only once the required read above has succeeded, so the tag is there to point
  // at in the error. A cmd of "stop" ends here, with the two accepted words listed.
  if (out.cmd != "open" && out.cmd != "quit") return unknown_variant(*v.find("cmd"), out.cmd, {"open", "quit"});
  return ok();
}

inline void json_write(Writer& w, const Inner& in) {
  w.begin_object();
  w.member("channel", in.channel).member("rate", in.rate).member("name", in.name);
  w.end_object();
}

inline void json_write(Writer& w, const Outer& out) {
  w.begin_object();
  w.member("on", out.on).member("level", out.level).member("tempo", out.tempo);
  w.member("inners", out.inners).member("inner", out.inner).member("transpose", out.transpose);
  w.end_object();
}

}  // namespace common::json::testing
