/*
 * Lays out and paints one chip, and reports hover and click to the caller. An invisible button
 * reserves the space and takes the mouse first, because some colours depend on the hover; then
 * chip_look picks the state, and the fill, outline and centred text are painted over that space.
 * No state is kept between frames.
 */
#include "style-editor/view/chip.h"

#include <cstdint>
#include <string>

#include "look/fonts.h"
#include "style-editor/panel.h"

namespace style_editor::panel {

using view::Rgba;
namespace colour = view::colour;

look::Response chip_styled(float width, float height, std::string_view text, bool lit, bool queued, bool enabled,
                           bool soft) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + height);
  // The id comes from the text, so two chips with equal text need different id scopes around them.
  const std::string id = "##chip" + std::string(text);
  look::Response out;
  out.clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(width, height)) && enabled;
  out.hovered = ImGui::IsItemHovered();

  Rgba fill = colour::control_fill;
  Rgba border = colour::control_outline;
  Rgba label = colour::chip_text;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  switch (chip_look(lit, queued, enabled, soft)) {
    case ChipLook::Lit: {
      // Four growing rectangles, from 1.6 to 6.4 beyond each edge, overlap into a glow that fades
      // outwards. They are painted before the chip's fill, which covers their middle, and take no
      // layout space.
      static constexpr std::uint8_t kHalo[] = {18, 14, 10, 6};
      for (int i = 0; i < 4; ++i) {
        const float grow = 1.6f * float(i + 1);
        painter.AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                              colour::halo.alpha(kHalo[i]).u32(), 8.0f + float(i));
      }
      fill = colour::accent;
      border = colour::hover_outline;
      label = colour::white;
      break;
    }
    case ChipLook::LitSoft:
      fill = colour::halo.alpha(46);
      border = colour::accent;
      label = colour::light_accent;
      break;
    case ChipLook::Queued:
      fill = out.hovered && enabled ? colour::chip_hover : colour::control_fill;
      border = colour::teal;
      label = colour::mint;
      break;
    case ChipLook::Plain:
      fill = out.hovered ? colour::chip_hover : colour::control_fill;
      break;
    case ChipLook::Disabled:
      label = colour::faint_text.alpha(153);
      break;
  }
  painter.AddRectFilled(min, max, fill.u32(), 7.0f);
  painter.AddRect(min, max, border.u32(), 7.0f, 0, 1.0f);
  constexpr float size = 13.0f;
  const ImVec2 extent = look::text_size(text, size);
  // Half of the spare room goes to each side: 40 wide text in a 60 wide chip starts 10 in. Text
  // wider than the chip sticks out equally on both sides.
  look::paint_text(painter, ImVec2(min.x + (width - extent.x) / 2.0f, min.y + (height - extent.y) / 2.0f), text, size,
                   label);
  return out;
}

}  // namespace style_editor::panel
