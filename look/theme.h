#pragma once
// The window's dark theme: the palette the views share, and the style values handed to Dear ImGui once when the
// window is created.

#include <cstdint>

#include <imgui.h>

namespace look {

// An sRGB colour with straight (not premultiplied) alpha.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  // The same colour at another opacity out of 255.
  constexpr Rgba alpha(std::uint8_t opacity) const { return {r, g, b, opacity}; }
  ImU32 u32() const { return IM_COL32(r, g, b, a); }
  ImVec4 vec4() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
  bool operator==(const Rgba&) const = default;
};

namespace palette {
inline constexpr Rgba accent{124, 92, 255};
inline constexpr Rgba light_accent{169, 149, 255};
inline constexpr Rgba hover_outline{154, 128, 255};
inline constexpr Rgba teal{34, 195, 166};
inline constexpr Rgba mint{63, 224, 192};
inline constexpr Rgba warning{245, 165, 36};
inline constexpr Rgba error{229, 72, 77};
inline constexpr Rgba text{217, 220, 230};
inline constexpr Rgba button_text{207, 211, 224};
inline constexpr Rgba dim_text{139, 145, 166};
inline constexpr Rgba faint_text{111, 118, 140};
inline constexpr Rgba white{255, 255, 255};
inline constexpr Rgba window_fill{26, 30, 43};
inline constexpr Rgba title_fill{27, 31, 44};
inline constexpr Rgba panel_fill{21, 24, 35};
inline constexpr Rgba side_fill{19, 22, 32};
inline constexpr Rgba keyboard_fill{16, 18, 26};
inline constexpr Rgba control_fill{34, 40, 58};
inline constexpr Rgba hover_fill{43, 49, 71};
inline constexpr Rgba outline{42, 47, 64};
inline constexpr Rgba control_outline{44, 50, 70};
inline constexpr Rgba faint_background{22, 25, 37};
inline constexpr Rgba extreme_background{16, 18, 26};
inline constexpr Rgba card_border{38, 43, 59};
}  // namespace palette

// Sizes of the theme.
inline constexpr float kInteractiveHeight = 24.0f;
// The body text: with its frame padding it makes a control exactly kInteractiveHeight high.
inline constexpr float kBodySize = 13.0f;

// The theme's values in a toolkit style (spacing, paddings, roundings, borders, colours).
void apply_theme(ImGuiStyle& style);

}  // namespace look
