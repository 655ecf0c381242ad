/*
 * Fills a toolkit style in two passes: the toolkit's own dark colours first, then this theme's
 * sizes and palette colours over them. It changes only the style passed in.
 */
#include "look/theme.h"

namespace look {

void apply_theme(ImGuiStyle& style) {
  // Has to come first, as it writes the whole colour table and would undo the roles set below. A
  // role not set below keeps the toolkit's dark value.
  ImGui::StyleColorsDark(&style);
  using namespace palette;

  style.ItemSpacing = ImVec2(8.0f, 6.0f);
  // A control is as high as its text plus twice this padding: (24 - 13) / 2 = 5.5, and 13 + 2 *
  // 5.5 = 24. With a font of another size the controls miss that height.
  style.FramePadding = ImVec2(10.0f, (kInteractiveHeight - kBodySize) / 2.0f);
  style.WindowRounding = 10.0f;
  style.PopupRounding = 8.0f;
  style.FrameRounding = 6.0f;
  style.GrabRounding = 6.0f;
  style.ChildRounding = 2.0f;
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  // Frames get an outline in the Border colour only with a width above zero.
  style.FrameBorderSize = 1.0f;

  // The style holds colours as floats from 0 to 1, so each 8-bit channel is divided by 255:
  // accent's red 124 becomes about 0.486, and alpha(170) about 0.667. alpha(0) keeps the colour
  // but leaves the surface unfilled, as for child windows.
  auto set = [&](ImGuiCol role, Rgba colour) { style.Colors[role] = colour.vec4(); };
  // Labels, separators, frames: the non-interactive state.
  set(ImGuiCol_Text, text);
  set(ImGuiCol_TextDisabled, dim_text);
  set(ImGuiCol_Border, control_outline);
  set(ImGuiCol_Separator, outline);
  set(ImGuiCol_SeparatorHovered, hover_outline);
  set(ImGuiCol_SeparatorActive, accent);
  // Windows and pop-ups.
  set(ImGuiCol_WindowBg, window_fill);
  set(ImGuiCol_PopupBg, window_fill);
  // What lies behind a question that waits for its answer.
  set(ImGuiCol_ModalWindowDimBg, extreme_background.alpha(170));
  set(ImGuiCol_ChildBg, window_fill.alpha(0));
  set(ImGuiCol_TitleBg, window_fill);
  set(ImGuiCol_TitleBgActive, window_fill);
  set(ImGuiCol_TitleBgCollapsed, window_fill);
  set(ImGuiCol_MenuBarBg, panel_fill);
  // Controls: inactive, hovered, active (pressed).
  set(ImGuiCol_Button, control_fill);
  set(ImGuiCol_ButtonHovered, hover_fill);
  set(ImGuiCol_ButtonActive, accent);
  set(ImGuiCol_Header, accent);
  set(ImGuiCol_HeaderHovered, hover_fill);
  set(ImGuiCol_HeaderActive, accent);
  set(ImGuiCol_CheckMark, white);
  set(ImGuiCol_SliderGrab, accent);
  set(ImGuiCol_SliderGrabActive, light_accent);
  set(ImGuiCol_ResizeGrip, control_fill);
  set(ImGuiCol_ResizeGripHovered, hover_outline);
  set(ImGuiCol_ResizeGripActive, accent);
  // Text fields and scroll areas sit on the extreme background; an open combo keeps the control fill.
  set(ImGuiCol_FrameBg, extreme_background);
  set(ImGuiCol_FrameBgHovered, hover_fill);
  set(ImGuiCol_FrameBgActive, control_fill);
  set(ImGuiCol_ScrollbarBg, extreme_background);
  set(ImGuiCol_ScrollbarGrab, control_fill);
  set(ImGuiCol_ScrollbarGrabHovered, hover_fill);
  set(ImGuiCol_ScrollbarGrabActive, accent);
  // Selection, striped rows, tables.
  set(ImGuiCol_TextSelectedBg, accent.alpha(110));
  set(ImGuiCol_TableRowBg, faint_background.alpha(0));
  set(ImGuiCol_TableRowBgAlt, faint_background);
  set(ImGuiCol_TableHeaderBg, control_fill);
  set(ImGuiCol_TableBorderStrong, outline);
  set(ImGuiCol_TableBorderLight, outline);
  set(ImGuiCol_Tab, control_fill);
  set(ImGuiCol_TabHovered, hover_fill);
  set(ImGuiCol_TabActive, accent);
  set(ImGuiCol_DragDropTarget, light_accent);
  set(ImGuiCol_NavHighlight, hover_outline);
}

}  // namespace look
