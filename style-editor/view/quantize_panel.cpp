// The Style tab's quantize and velocity panel: the kit's two settings rows over the tab's records, with the commands
// on the selected part.

#include <imgui.h>

#include "editing/quantize_commands.h"
#include "editing/view/quantize_rows.h"
#include "style-editor/style_editor.h"

namespace style_editor {

void StyleEditor::quantize_ui() {
  quantize::PanelClicks clicks;
  const bool selection = quantize::selection_commands_enabled(style_roll.selection);
  widgets::quantize_settings(style_quantize, "q_grid");
  ImGui::BeginDisabled(!selection);
  clicks.quantize_selection = ImGui::Button("Квантовать выделение");
  ImGui::EndDisabled();
  ImGui::SameLine();
  clicks.quantize_all = ImGui::Button("Квантовать всю дорожку");
  ImGui::Separator();
  clicks.preset = widgets::vel_level_settings(style_level);
  ImGui::BeginDisabled(!selection);
  clicks.level_selection = ImGui::Button("Выровнять выделение");
  ImGui::EndDisabled();
  ImGui::SameLine();
  clicks.level_all = ImGui::Button("Выровнять всю партию");
  quantize::run_panel(style_part(), style_quantize, style_level, style_roll.selection, clicks);
}

}  // namespace style_editor
