// The Style tab's step bar: the toggle, the cursor with its buttons and the kit's step panel for the selected section
// and part.

#include <imgui.h>
#include <imgui_internal.h>

#include "editing/view/step_panel.h"
#include "look/draw.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace {

// Draws the step bar in one pass per frame and moves the recorder's cursor at most once, at the
// end. The cursor buttons and the step panel both only fill in a placement, worked out from the
// cursor and the bar's step, section length and meter. The toggle runs first, so the rest of the
// frame already sees the new step state.
constexpr look::Rgba kBlue{63, 176, 224};
constexpr look::Rgba kAmber{240, 190, 90};

}  // namespace

void StyleEditor::style_step_ui(const stepui::StepBar& bar) {
  const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, spacing.y));
  const bool on = style_step.has_value();
  // The state before the click is passed on: false asks for step mode to start.
  if (stepui::step_toggle(on, style_control.has_value() && !pattern_rec, stepui::STYLE_STEP_HOVER))
    style_step_switch(on, bar.section_length);
  std::optional<std::uint64_t> placement;
  if (style_step) {
    const std::uint64_t cursor = style_step->recorder.cursor;
    ImGui::SameLine();
    ImGui::TextUnformatted(bar.caption.c_str());
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::TextUnformatted("курсор");
    ImGui::SameLine();
    look::text(stepui::cursor_text(cursor, bar.meter), 18.0f, kBlue);
    look::hover_text(stepui::CURSOR_HOVER);
    for (const auto& button : stepui::CURSOR_BUTTONS) {
      ImGui::SameLine();
      const bool small = button.placement == stepui::Placement::Start;
      if (small ? ImGui::SmallButton(button.label) : ImGui::Button(button.label))
        placement = stepui::placed(button.placement, cursor, bar.step, bar.section_length, bar.meter);
      look::hover_text(button.hover);
    }
    if (bar.playing) {
      ImGui::PushStyleColor(ImGuiCol_Text, kAmber.u32());
      ImGui::TextUnformatted(stepui::SECTION_PLAYS);
      ImGui::PopStyleColor();
    }
  }
  // Popped before the panel below, which keeps the normal item spacing.
  ImGui::PopStyleVar();

  // Stays -1 without song control or while no slot is learning.
  int learning = -1;
  if (song.control) {
    const auto slot = song.control->status().learning.load(std::memory_order_relaxed);
    if (slot != song_engine::SongStatus::NOT_LEARNING) learning = int(slot);
  }
  const std::uint32_t ppq = doc ? doc->style.ppq : 1920;
  const stepui::Meter meter = bar.meter;
  // A null recorder state tells the panel that step mode is off.
  const auto result = stepui::step_controls_ui(settings.song.step, style_step ? &*style_step : nullptr, ppq, learning,
                                               song.control.has_value(),
                                               [meter](std::uint64_t tick) { return stepui::cursor_text(tick, meter); });
  after_step_controls(result);
  if (style_step && result.cursor_move != 0) {
    const std::uint64_t cursor = style_step->recorder.cursor;
    // Only the sign counts: 3 and 1 both give one Forward. This replaces a button's placement from
    // the same frame.
    placement = stepui::placed(result.cursor_move > 0 ? stepui::Placement::Forward : stepui::Placement::Back, cursor,
                               bar.step, bar.section_length, bar.meter);
  }
  if (placement && style_step) style_step->place_cursor(*placement);
}

}  // namespace style_editor
