#pragma once
// Where the window's panels go: the title bar and tool bar at the top, the keyboard panel at the bottom, the
// arranger side panel at the left (not on the Styles tab), and the central area in the rest: the status strip at
// its bottom, the log panel above it, the tab area above both.

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

namespace kelvane::run::gui {

// A rectangle on the screen.
struct Box {
  ImVec2 min;
  ImVec2 max;

  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  // The part inside the margins.
  Box inset(float left, float top, float right, float bottom) const {
    return {ImVec2(min.x + left, min.y + top), ImVec2(max.x - right, max.y - bottom)};
  }
};

inline constexpr float kTitleHeight = 44.0f;
// A row as high as a control, with 6 above and below.
inline constexpr float kToolHeight = 36.0f;
inline constexpr float kKeyboardHeight = 74.0f;
inline constexpr float kSideWidth = 330.0f;
inline constexpr float kSideMinWidth = 298.0f;
inline constexpr float kStatusHeight = 34.0f;
// The header row with 4 above and below.
inline constexpr float kLogClosedHeight = 32.0f;
inline constexpr float kLogOpenHeight = 110.0f;
inline constexpr std::uint8_t kStylesTab = 6;

struct Layout {
  Box title;
  Box tools;
  Box keyboard;
  std::optional<Box> side;
  Box status;
  Box log;
  Box tabs;
};

// The panels in a display of that size. `log_height` is the log panel's, open or closed; it never squeezes the tab
// area below nothing. The side panel is `side_width` wide, at most the display's width.
Layout layout(ImVec2 display, std::uint8_t tab, float log_height, float side_width = kSideWidth);

// The toolkit window of a tab's area, "##tabs{tab}": one per tab, so that each tab keeps its own scroll position.
std::string tab_panel_name(std::uint8_t tab);

// The side panel's width as the user drags it: at least 298, at most half the display (when that is wider).
float side_width(float dragged, float display_width);

}  // namespace kelvane::run::gui
