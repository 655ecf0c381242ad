#pragma once
// The five factory styles of the shared fixtures, read for the style engine's tests.

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "sty-format/style.h"
#include "tests/support/shared_files.h"

namespace style_engine::testing {

inline constexpr std::array<const char*, 5> kFixtureStyles = {
    "16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs", "JazzWaltzMed.S351.sst", "LingusFunk.S066.sty"};

// The style, or nothing when the file is missing or does not read.
inline std::optional<sty_format::Style> load_fixture(const std::string& file) {
  std::ifstream in(kelvane::testing::fixture("styles/" + file), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto style = sty_format::Style::parse(bytes);
  if (bytes.empty() || !style) return std::nullopt;
  return std::move(style).value();
}

}  // namespace style_engine::testing
