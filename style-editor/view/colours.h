#pragma once
// The window's palette, and the colours the arranger's cards add to it.

#include "look/theme.h"

namespace style_editor::view {

using Rgba = look::Rgba;

namespace colour {
using namespace look::palette;
inline constexpr Rgba halo{84, 52, 215};
inline constexpr Rgba chip_hover{43, 50, 73};
inline constexpr Rgba chip_text{154, 161, 184};
}  // namespace colour

}  // namespace style_editor::view
