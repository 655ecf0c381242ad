#pragma once
// A style prepared for the player: one pattern per playable section with its events mapped to the eight
// accompaniment parts and sorted by tick, each source channel's CASM rule, the part voices, the setup
// controllers, tempo and bar length. Built on the GUI thread; the player only reads it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sty-format/edit.h"
#include "sty-format/style.h"
#include "style-engine/transform.h"

namespace style_engine {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u64 = std::uint64_t;

// One channel event of a pattern, on its destination part.
struct PatternEvent {
  u64 tick = 0;    // from the section's start
  u8 status = 0;   // kind nibble | destination channel 8-15
  u8 data1 = 0;
  u8 data2 = 0;
  u8 source = 0;   // source channel 0-15: selects the rule
  bool operator==(const PatternEvent&) const = default;
};

// The voice a part selects at the section start: bank MSB, bank LSB and program change, without channel.
struct PartVoice {
  bool present = false;
  std::array<std::array<u8, 3>, 3> messages{};
  bool operator==(const PartVoice&) const = default;

  static PartVoice of(const sty_format::edit::Voice& voice);
};

struct Pattern {
  std::string name;
  std::vector<PatternEvent> events;
  std::array<PartVoice, 8> voices{};
  std::array<std::optional<transform::ChannelRule>, 16> rules{};  // by source channel
  u64 length = 0;  // ticks
  bool operator==(const Pattern&) const = default;
};

// Pattern indices by section kind.
struct SectionMap {
  std::array<std::optional<u16>, 4> intro{};  // A-D
  std::array<std::optional<u16>, 4> main{};
  std::array<std::optional<u16>, 4> fill{};   // "Fill In AA" .. "Fill In DD"
  std::optional<u16> break_fill;              // "Fill In BA"
  std::array<std::optional<u16>, 4> ending{};
  bool operator==(const SectionMap&) const = default;

  static constexpr u8 INTRO = 0, MAIN = 1, FILL = 2, BREAK = 3, ENDING = 4, OTHER = 5;

  SectionMap() = default;
  // Indexes the patterns by name; a later pattern of a name replaces an earlier one.
  explicit SectionMap(std::span<const Pattern> patterns);

  // INTRO, MAIN, FILL, BREAK, ENDING or OTHER.
  u8 kind(std::size_t pattern) const;
};

// Which voice each part may send, built by the style editor from its settings.
struct VoiceRouting {
  static constexpr u8 OFF = 0, STYLE = 1, MAP = 2;  // any mode above 1 maps

  std::vector<std::array<u8, 6>> map;  // from MSB, LSB, program; to MSB, LSB, program
  std::array<u8, 8> modes{};           // by part 0-7

  // Whether the voice may be sent for part 0-7.
  bool route(std::size_t part, const sty_format::edit::Voice& voice) const;
  // The voice the part sends in place of the style's voice, when any.
  std::optional<sty_format::edit::Voice> voice_for(std::size_t part, const sty_format::edit::Voice& voice) const;
};

struct StyleData {
  std::vector<Pattern> patterns;               // in the style's section order
  std::vector<std::array<u8, 3>> setup;        // "SInt" controllers: status, controller, value
  u64 bar_ticks = 1;
  double tempo_bpm = 120.0;
  std::uint32_t ppq = 1;
  std::vector<u64> bars;                       // per pattern, rounded up
  SectionMap sections;
  bool operator==(const StyleData&) const = default;

  // Never fails; reads nothing outside an item.
  static StyleData from_style_with(const sty_format::Style& style, const VoiceRouting& routing);
};

}  // namespace style_engine
