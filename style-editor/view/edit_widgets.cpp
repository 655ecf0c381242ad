/*
 * Draws one-item helpers over ImGui and the look layer for the editor's pages. They keep no state:
 * each call pushes the font, wrap position or ids it needs, pops them before returning, and writes
 * an edit straight into the caller's byte. Both `pick` forms end in the indexed one, where index
 * -1 means no extra id level.
 */
#include "style-editor/view/edit_widgets.h"

#include <string>

#include <fmt/format.h>

#include "editing/view/wrap_row.h"
#include "look/fonts.h"
#include "look/ranged.h"

namespace style_editor::editor {

void coloured(std::string_view text, look::Rgba colour, bool wrapped) {
  if (wrapped) ImGui::PushTextWrapPos(0.0f);
  look::coloured_text(text, colour);
  if (wrapped) ImGui::PopTextWrapPos();
}

void bold(std::string_view text) {
  ImGui::PushFont(look::font(look::kBodySize, look::Face::Bold));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

bool button(const char* label, bool enabled, std::string_view hover) {
  const bool clicked = look::button(label, enabled);
  if (!hover.empty()) look::hover_text(hover);
  return clicked;
}

bool small_button(const char* label, std::string_view hover) {
  const bool clicked = ImGui::SmallButton(label);
  if (!hover.empty()) look::hover_text(hover);
  return clicked;
}

void keep_in_row(float width) { view::WrapRow::after_item().next(width); }

float button_width(std::string_view text) {
  // The `true` leaves out anything from "##" on, so an id suffix adds no width; the padding counts
  // once per side.
  return ImGui::CalcTextSize(text.data(), text.data() + text.size(), true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void pick(std::string_view id, std::uint8_t& value, Labels table, float width) { pick(id, -1, value, table, width); }

void pick(std::string_view id, int index, std::uint8_t& value, Labels table, float width) {
  ImGui::PushID(id.data(), id.data() + id.size());
  if (index >= 0) ImGui::PushID(index);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pick", pick_text(value, table).c_str())) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const std::string entry(table[i]);
      // A value past the table's end highlights no entry and stays as it is until one is clicked.
      if (ImGui::Selectable(entry.c_str(), i == value)) value = std::uint8_t(i);
    }
    ImGui::EndCombo();
  }
  if (index >= 0) ImGui::PopID();
  ImGui::PopID();
}

bool note_drag(std::string_view id, std::uint8_t& note) {
  ImGui::PushID(id.data(), id.data() + id.size());
  int value = note;
  const std::string name(NOTE_NAMES[note % 12]);
  // fmt fills in the name and octave and leaves `%d` for the drag field: note 60 gives 60 / 12 - 2
  // = 3, so "C3 (%d)".
  const std::string format = fmt::format("{}{} (%d)", name, int(note / 12) - 2);
  ImGui::SetNextItemWidth(90.0f);
  const bool changed = look::drag_int("##note", value, 0.25f, 0, 127, format.c_str());
  ImGui::PopID();
  if (changed) note = std::uint8_t(value);
  return changed;
}

bool drag_u8(const char* id, std::uint8_t& value, int lo, int hi, int offset, float width) {
  // `lo` and `hi` bound the shown number, not the stored one: with offset 1 a stored 0 shows as 1,
  // and dragging to 5 stores 4.
  int shown = value + offset;
  if (width > 0.0f) ImGui::SetNextItemWidth(width);
  if (!look::drag_int(id, shown, 0.25f, lo, hi)) return false;
  value = std::uint8_t(shown - offset);
  return true;
}

}  // namespace style_editor::editor
