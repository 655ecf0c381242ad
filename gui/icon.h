#pragma once
// The window's icon, drawn into pixels when the program starts: a purple rounded square holding a keyboard.

#include <cstdint>
#include <vector>

namespace kelvane::run::gui {

inline constexpr int kIconSize = 64;

// kIconSize × kIconSize RGBA pixels, rows top down.
std::vector<std::uint8_t> window_icon();

}  // namespace kelvane::run::gui
