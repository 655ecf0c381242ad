#pragma once
// Small generated styles for the player's tests: sections of given lengths with a few notes, no CASM block
// (the default rules: parts 0 and 1 play without a chord).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sty-format/tests/builder.h"
#include "style-engine/tests/harness.h"

namespace style_engine::testing {

struct GenSection {
  std::string name;
  u64 length = 1920;
  // (tick from the section start, status, data 1, data 2)
  std::vector<std::array<std::uint32_t, 4>> events;
};

struct GenStyle {
  std::vector<GenSection> sections;
  std::uint16_t ppq = 480;
  u8 numerator = 4;
  u8 denominator_power = 2;
  std::optional<std::uint32_t> micros_per_quarter;
};

inline sty_format::Style generate(const GenStyle& g) {
  using namespace sty_format::testing;
  std::vector<sty_format::smf::TrackEvent> events;
  events.push_back({0, sty_format::smf::Meta{0x58, {g.numerator, g.denominator_power, 24, 8}}});
  if (g.micros_per_quarter) {
    const std::uint32_t m = *g.micros_per_quarter;
    events.push_back({0, sty_format::smf::Meta{0x51, {u8(m >> 16), u8(m >> 8), u8(m)}}});
  }
  u64 start = 0;
  for (const GenSection& s : g.sections) {
    events.push_back(marker(start, s.name));
    for (const auto& e : s.events) events.push_back(channel(start + e[0], u8(e[1]), u8(e[2]), u8(e[3])));
    start += s.length;
  }
  return make_style(std::move(events), start, g.ppq);
}

// A section of `bars` bars of 1920 ticks with a quarter-note hi-hat on part 0 (channel 8), key 42.
inline GenSection beats(std::string name, u64 bars, u8 key = 42, u64 bar = 1920, u64 beat = 480) {
  GenSection s{std::move(name), bars * bar, {}};
  for (u64 t = 0; t < bars * bar; t += beat) {
    s.events.push_back({std::uint32_t(t), 0x98, key, 100});
    s.events.push_back({std::uint32_t(t + beat / 2), 0x88, key, 0});
  }
  return s;
}

// A Main A of two bars whose bass (part 2, channel 10) puts the three pedals down at 1500 and bends at 1600, across
// its bar-1 line, and lets go of them at 300.
inline GenSection pedalled_bass(std::string name = "Main A") {
  return {std::move(name),
          3840,
          {{300, 0xBA, 64, 0},
           {300, 0xBA, 66, 0},
           {300, 0xBA, 67, 0},
           {300, 0xEA, 0, 0x40},
           {1500, 0xBA, 64, 127},
           {1500, 0xBA, 66, 127},
           {1500, 0xBA, 67, 127},
           {1600, 0xEA, 0, 0x30}}};
}

}  // namespace style_engine::testing
