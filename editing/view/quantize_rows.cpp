/*
 * Lays out two wrapping rows of controls that edit the caller's record directly. Before an item is
 * drawn its width is announced to a WrapRow, which decides whether it still fits on the line, so
 * the announced width must match what is then drawn. Both rows use the same per cent slider and
 * keep its repeated ids apart with an id scope of their own.
 */
#include "editing/view/quantize_rows.h"

#include <string>
#include <variant>

#include <imgui.h>

#include "editing/view/wrap_row.h"
#include "look/draw.h"
#include "look/ranged.h"

namespace style_editor::widgets {

namespace {

constexpr float kSliderWidth = 110.0f;

// A per cent slider over a fraction; the fraction changes only when the slider does.
void percent_slider(view::WrapRow& row, const char* label, const char* id, double& fraction, float top,
                    const char* hover = nullptr) {
  row.next_text(label);
  ImGui::TextUnformatted(label);
  row.next(kSliderWidth);
  // The slider works on a float copy in per cent. Writing it back on every frame would round the
  // stored double even if nobody touched it.
  float value = float(percent(fraction));
  ImGui::SetNextItemWidth(kSliderWidth);
  if (look::slider_float(id, value, 0.0f, top, "%.0f %%")) fraction = from_percent(double(value));
  if (hover) look::hover_text(hover);
}

}  // namespace

void quantize_settings(quantize::Quantize& settings, const char* grid_id) {
  // Two of these rows can share a window if their `grid_id` differs, as the ids inside are fixed.
  ImGui::PushID(grid_id);
  view::WrapRow row;
  row.next_text("Сетка:");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Сетка:");
  row.next(64.0f);
  ImGui::SetNextItemWidth(64.0f);
  // The labels are copied into strings because ImGui expects zero-terminated text.
  if (ImGui::BeginCombo(("##" + std::string(grid_id)).c_str(), std::string(quantize::label(settings.grid)).c_str())) {
    for (const auto grid : quantize::kGrids) {
      if (ImGui::Selectable(std::string(quantize::label(grid)).c_str(), grid == settings.grid)) settings.grid = grid;
    }
    ImGui::EndCombo();
  }
  percent_slider(row, "Сила:", "##strength", settings.strength, 100.0f);
  percent_slider(row, "Свинг:", "##swing", settings.swing, 75.0f,
                 "Каждая вторая точка сетки сдвигается позже на свинг × полшага; 66 % ≈ триольный свинг");
  percent_slider(row, "Окно захвата:", "##window", settings.window, 100.0f,
                 "Двигаются только ноты ближе окно × полшага к точке сетки; 100 % — все");
  // A checkbox is a square of frame height, a gap and its text: 20 + 4 + 80 gives 104.
  const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
  row.next(box + ImGui::CalcTextSize("начало нот").x);
  ImGui::Checkbox("начало нот", &settings.starts);
  row.next(box + ImGui::CalcTextSize("длительности").x);
  ImGui::Checkbox("длительности", &settings.ends);
  ImGui::PopID();
}

bool vel_level_settings(quantize::VelocityLevel& level) {
  ImGui::PushID("vel_level");
  view::WrapRow row;
  row.next_text("Velocity:");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Velocity:");
  look::hover_text(
      "Выравнивание громкости нот партии: каждая нота сдвигается на «силу» к уровню — среднему по этим нотам или "
      "заданному числу");
  // The radio buttons change this local choice, not the record. The number field below therefore
  // becomes enabled or disabled in the same frame as the click.
  bool to_value = std::holds_alternative<quantize::VelocityLevel::Value>(level.target);
  const float radio = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
  row.next(radio + ImGui::CalcTextSize("к среднему").x);
  if (ImGui::RadioButton("к среднему", !to_value)) to_value = false;
  row.next(radio + ImGui::CalcTextSize("к значению").x);
  if (ImGui::RadioButton("к значению", to_value)) to_value = true;
  int field = level_field(level);
  row.next(50.0f);
  ImGui::SetNextItemWidth(50.0f);
  ImGui::BeginDisabled(!to_value);
  look::drag_int("##value", field, 0.25f, 1, 127);
  ImGui::EndDisabled();
  // Runs on every frame with the choice and the number as they now stand. It must stay before the
  // presets: `field` was read earlier and would overwrite the level a preset has just set.
  set_level_target(level, to_value, std::uint8_t(field));
  percent_slider(row, "Сила:", "##strength", level.strength, 100.0f, "100 % — все ноты ровно на уровне; 50 % — разброс вдвое меньше");
  bool pressed = false;
  for (const auto& preset : kLevelPresets) {
    const std::string text(preset.text);
    row.next(ImGui::CalcTextSize(text.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x);
    // Assigned only on a click, so the buttons drawn after the clicked one do not clear the
    // result.
    if (ImGui::SmallButton(text.c_str())) pressed = press_preset(level, preset);
    look::hover_text(preset_tooltip(preset));
  }
  ImGui::PopID();
  return pressed;
}

}  // namespace style_editor::widgets
