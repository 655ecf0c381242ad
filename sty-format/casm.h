#pragma once
// The "CASM" block of a style: section groups with their channel rules, every unread byte kept.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sty-format/chunk.h"

namespace sty_format::casm {

using u8 = std::uint8_t;

// The first 20 bytes of a "Ctab" or "Ctb2" item.
struct ChannelCommon {
  u8 source_channel = 0;
  std::array<u8, 8> name{};
  u8 dest_channel = 0;
  u8 editable = 0;
  std::array<u8, 2> note_mute{};
  std::array<u8, 5> chord_mute{};
  u8 source_root = 0;
  u8 source_chord = 0;
  bool operator==(const ChannelCommon&) const = default;

  static constexpr std::size_t kSize = 20;
  static ChannelCommon read(const u8* bytes);
  void write(std::vector<u8>& out) const;
};

struct RangeRule {
  u8 ntr = 0;
  u8 ntt = 0;
  u8 high_key = 0;
  u8 note_low_limit = 0;
  u8 note_high_limit = 0;
  u8 rtr = 0;
  bool operator==(const RangeRule&) const = default;

  static RangeRule read(const u8* bytes);
  void write(std::vector<u8>& out) const;
};

struct Sdec {
  std::vector<u8> text;
  bool operator==(const Sdec&) const = default;
};

// SFF1 channel item.
struct Ctab {
  ChannelCommon common;
  RangeRule rule;
  std::vector<u8> rest;  // at least one byte in a file
  bool operator==(const Ctab&) const = default;
  static constexpr std::size_t kMinSize = 27;
};

// SFF2 channel item.
struct Ctb2 {
  ChannelCommon common;
  u8 middle_low = 0;
  u8 middle_high = 0;
  RangeRule low;
  RangeRule middle;
  RangeRule high;
  std::vector<u8> rest;
  bool operator==(const Ctb2&) const = default;
  static constexpr std::size_t kMinSize = 40;
};

struct Cntt {
  u8 channel = 0;
  u8 ntt = 0;
  bool operator==(const Cntt&) const = default;
};

// Any other item, and a channel item of unexpected size.
struct Other {
  chunk::Tag tag{};
  std::vector<u8> data;
  bool operator==(const Other&) const = default;
};

using CsegItem = std::variant<Sdec, Ctab, Ctb2, Cntt, Other>;

// The common fields of a "Ctab" or "Ctb2" item; nothing for any other item.
const ChannelCommon* common_of(const CsegItem& item);

struct Cseg {
  std::vector<CsegItem> items;
  bool operator==(const Cseg&) const = default;

  // The section names of all "Sdec" items, split at commas and trimmed; empty pieces kept.
  std::vector<std::string> parts() const;
  bool applies_to(std::string_view section) const;
  // The destination channel of each source channel 0-15: that of its first "Ctab" or "Ctb2" item.
  std::array<std::optional<u8>, 16> destinations() const;
};

// A "CSEG", or any other chunk (and a "CSEG" that does not split) kept as read.
using CasmEntry = std::variant<Cseg, chunk::Chunk>;

struct Casm {
  std::vector<CasmEntry> entries;
  bool operator==(const Casm&) const = default;

  // Nothing when the content does not split into chunks.
  static std::optional<Casm> parse(std::span<const u8> content);
  std::vector<u8> write() const;

  // The first CSEG that lists the section, when there is one.
  const Cseg* group_of(std::string_view section) const;

  // The items of the CSEG that belongs to this section alone, split off or appended when needed.
  std::vector<CsegItem>& isolate(std::string_view section);
};

}  // namespace sty_format::casm
