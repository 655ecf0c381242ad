/*
 * Splits the display into panel boxes from the edges inwards: title and tools fix the top, the
 * keyboard the bottom, the side panel the left, and then the status strip and log take their
 * heights from below, leaving the rest to the tabs.
 */
#include "gui/layout.h"

#include <algorithm>

namespace kelvane::run::gui {

std::string tab_panel_name(std::uint8_t tab) { return "##tabs" + std::to_string(tab); }

float side_width(float dragged, float display_width) {
  // The upper bound is kept from falling below the lower one, as std::clamp requires: a display
  // 500 wide has half 250, and the result is 298.
  return std::clamp(dragged, kSideMinWidth, std::max(kSideMinWidth, display_width / 2.0f));
}

Layout layout(ImVec2 display, std::uint8_t tab, float log_height, float side_width) {
  const float w = display.x;
  const float h = display.y;
  Layout out;
  out.title = {ImVec2(0, 0), ImVec2(w, kTitleHeight)};
  out.tools = {ImVec2(0, kTitleHeight), ImVec2(w, kTitleHeight + kToolHeight)};
  const float top = out.tools.max.y;
  const float bottom = std::max(top, h - kKeyboardHeight);
  out.keyboard = {ImVec2(0, bottom), ImVec2(w, h)};
  float left = 0.0f;
  if (tab != kStylesTab) {
    left = std::min(side_width, w);
    out.side = Box{ImVec2(0, top), ImVec2(left, bottom)};
  }
  const float status_top = std::max(top, bottom - kStatusHeight);
  out.status = {ImVec2(left, status_top), ImVec2(w, bottom)};
  const float log_top = std::max(top, status_top - log_height);
  out.log = {ImVec2(left, log_top), ImVec2(w, status_top)};
  out.tabs = {ImVec2(left, top), ImVec2(w, log_top)};
  return out;
}

}  // namespace kelvane::run::gui
