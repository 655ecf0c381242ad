#pragma once
// A field over a bar number counted from 1, dragged (a quarter bar a pixel) or typed: whatever is entered ends in
// lo..hi, and a typed text that is not a number leaves the bar as it was.

#include <cstdint>

namespace style_editor::song {

inline constexpr float kBarFieldWidth = 56.0f;

// At the cursor, kBarFieldWidth wide; true when the bar changed.
bool bar_field(const char* id, std::uint64_t& bar, std::uint64_t lo, std::uint64_t hi);

}  // namespace style_editor::song
