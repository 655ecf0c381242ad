#pragma once
// The bar of the tests' songs.

#include <cstdint>

namespace style_editor::song {

// A 4/4 bar at 480 ticks per quarter.
inline constexpr std::uint64_t kBar = 1920;

}  // namespace style_editor::song
