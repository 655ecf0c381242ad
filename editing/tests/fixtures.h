#pragma once
// The real style and MIDI files of the shared fixtures, as bytes and as documents.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "song-format/song.h"
#include "sty-format/style.h"
#include "sty-format/tests/builder.h"
#include "tests/support/files.h"
#include "tests/support/shared_files.h"

namespace style_editor::testing {

using Bytes = std::vector<std::uint8_t>;

using kelvane::testing::read_bytes;

inline Bytes style_bytes(const std::string& name) { return read_bytes(kelvane::testing::fixture("styles/" + name)); }
inline Bytes song_bytes(const std::string& name) { return read_bytes(kelvane::testing::fixture("midi/" + name)); }

// The fixture style; a test failure and an empty style when it does not read.
inline sty_format::Style style(const std::string& name) {
  auto parsed = sty_format::Style::parse(style_bytes(name));
  EXPECT_TRUE(parsed.ok()) << name;
  return parsed.ok() ? std::move(parsed).value() : sty_format::Style{};
}

inline song_format::Song song(const std::string& name) {
  auto parsed = song_format::Song::parse(song_bytes(name));
  EXPECT_TRUE(parsed.ok()) << name;
  return parsed.ok() ? std::move(parsed).value() : song_format::Song{};
}

// The index of the first section with the name, or the number of sections.
inline std::size_t section_named(const sty_format::Style& style, const std::string& name) {
  std::size_t i = 0;
  while (i < style.sections.size() && style.sections[i].name != name) ++i;
  return i;
}

// Gives every source channel of the section that no part uses yet to its Sub Rhythm part, so that a part without
// a source channel there can get none. False when the section has no Sub Rhythm rule to copy.
inline bool take_every_source(sty_format::Style& style, const std::string& section) {
  auto& items = style.casm()->isolate(section);
  const auto sub_rhythm = std::find_if(items.begin(), items.end(), [](const sty_format::casm::CsegItem& item) {
    const auto* common = sty_format::casm::common_of(item);
    return common != nullptr && common->dest_channel == 8;
  });
  if (sub_rhythm == items.end()) return false;
  const auto sub_rhythm_rule = std::get<sty_format::casm::Ctab>(*sub_rhythm);
  for (std::uint8_t s = 0; s < 16; ++s) {
    if (style.casm()->group_of(section)->destinations()[s]) continue;
    auto rule = sub_rhythm_rule;
    rule.common.source_channel = s;
    items.push_back(rule);
  }
  return true;
}

}  // namespace style_editor::testing
