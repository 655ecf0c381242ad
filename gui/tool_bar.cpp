// The tool bar: PANIC, the project buttons, the scene buttons and the 16 MIDI channel lights.

#include <fmt/format.h>

#include "gui/app.h"
#include "gui/bar_texts.h"
#include "gui/row.h"
#include "host/log.h"
#include "platform/file_dialog.h"
#include "look/draw.h"

namespace kelvane::run::gui {
namespace {

// The dialog's choice; a dialog that did not open is said and counts as no choice.
std::optional<std::filesystem::path> choose(platform::FileDialog::Kind kind) {
  auto chosen = platform::file_dialog(project_dialog(kind));
  if (!chosen.ok()) {
    say(fmt::format("Окно выбора файла не открылось: {}", chosen.error().chain()));
    return std::nullopt;
  }
  return *chosen;
}

// A button of the row's height next in the row.
bool row_button(Row& row, const char* text) {
  const ImVec2 extent = ImGui::CalcTextSize(text);
  // Reserves the width ImGui gives a button without an explicit size: the text plus the frame
  // padding on both sides. The text is measured in the current font, so a caller that wants
  // another font must push it before the call.
  row.next(ImVec2(extent.x + 2.0f * ImGui::GetStyle().FramePadding.x, look::kInteractiveHeight));
  return ImGui::Button(text);
}

// A vertical rule with `spacing` on each side.
void rule(Row& row, float spacing) {
  row.space(spacing);
  const ImVec2 at = row.next(ImVec2(1.0f, look::kInteractiveHeight));
  ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x, at.y + look::kInteractiveHeight), look::palette::outline.u32());
  row.space(spacing);
}

}  // namespace

// Items are placed strictly from left to right through one Row, so the order of the calls is the
// order on screen. The bar is drawn in full without a session too.
void App::tool_bar(Box body) {
  Row row(body);
  const float gap = ImGui::GetStyle().ItemSpacing.x;

  // All three button states get the same red, so PANIC does not change colour under the mouse.
  ImGui::PushStyleColor(ImGuiCol_Button, look::palette::error.vec4());
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, look::palette::error.vec4());
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, look::palette::error.vec4());
  ImGui::PushStyleColor(ImGuiCol_Text, look::palette::white.vec4());
  ImGui::PushFont(look::font(look::kBodySize, look::Face::Bold));
  const bool panic_pressed = row_button(row, "PANIC");
  ImGui::PopFont();
  // The four pops match the four pushes above. They come before the hover text so that it does not
  // inherit the button's font and colours.
  ImGui::PopStyleColor(4);
  look::hover_text("All Notes Off + All Sound Off во всех слотах");
  if (panic_pressed) panic();

  row.space(gap);
  if (row_button(row, "Сохранить проект")) save();
  row.space(gap);
  // The button must stand left of the &&: with the session tested first, it would not be drawn at
  // all while there is no session.
  if (row_button(row, "Сохранить как…") && session) {
    if (auto path = choose(platform::FileDialog::Kind::Save)) save_as(*path);
  }
  row.space(gap);
  if (row_button(row, "Открыть проект…")) {
    if (auto path = choose(platform::FileDialog::Kind::Open)) open_project(*path);
  }

  rule(row, 6.0f);
  label(row, "Сцены", look::palette::dim_text, look::kBodySize);
  // Null without a session. No scene is then selected, and scene_is_empty receives the null.
  const config::Config* project = session ? &session->host->config : nullptr;
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
  // Scenes count from 0 in the code and from 1 on screen: the button "3" calls switch_scene(2).
  for (std::size_t k = 0; k < 8; ++k) {
    row.space(gap);
    const std::string text = fmt::format("{}", k + 1);
    const ImVec2 size(ImGui::CalcTextSize(text.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x,
                      look::kInteractiveHeight);
    row.next(size);
    const bool selected = project && project->scene == k;
    // Both branches push one colour, the second merely repeating the current one, so the single
    // pop below fits either way.
    if (scene_is_empty(project, k))
      ImGui::PushStyleColor(ImGuiCol_Text, look::palette::faint_text.vec4());
    else ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
    const bool clicked = ImGui::Selectable(text.c_str(), selected, 0, size);
    ImGui::PopStyleColor();
    look::hover_text("Включить сцену (сохранить — на вкладке «Сцены»)");
    if (clicked) switch_scene(k);
  }
  ImGui::PopStyleVar();

  rule(row, 6.0f);
  if (label(row, "MIDI:", look::palette::text, look::kBodySize))
    look::hover_text("Входящие MIDI-каналы 1–16 (со всех входов)");
  for (std::size_t n = 0; n < channel_lights.size(); ++n) {
    row.space(3.0f);
    const ImVec2 at = row.next(ImVec2(18.0f, 16.0f));
    // Makes the cell an ImGui item. The shapes painted next are not items, so the hover text at
    // the end of the loop still refers to this one.
    ImGui::Dummy(ImVec2(18.0f, 16.0f));
    const float light = channel_lights[n];
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(at, ImVec2(at.x + 18.0f, at.y + 16.0f), channel_cell_fill(light).u32(), 3.0f);
    const std::string number = fmt::format("{}", n + 1);
    const ImVec2 extent = look::text_size(number, 10.0f);
    // Centres the number by halving the space left over: a number 6 wide in the cell of 18 starts
    // 6 from its left edge.
    painter.AddText(look::font(10.0f), 10.0f,
                    ImVec2(at.x + (18.0f - extent.x) / 2.0f, at.y + (16.0f - extent.y) / 2.0f),
                    channel_number_colour(light).u32(), number.c_str());
    look::hover_text(fmt::format("Канал {}", n + 1));
  }
}

}  // namespace kelvane::run::gui
