// The MIDI import panel: StyleEditor::import_ui.

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "look/ranged.h"
#include "look/text_items.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/edit_widgets.h"

namespace style_editor {

namespace {

// Edits a 64-bit bar number through a 32-bit field. The clamp applies to the shown copy only;
// `value` is written just when the field reports a change. `hi` must be at least 1, since
// std::clamp needs its lower bound not to exceed the upper.
bool bars_drag(const char* id, std::uint64_t& value, std::uint64_t hi) {
  std::uint32_t shown = std::uint32_t(std::clamp<std::uint64_t>(value, 1, hi));
  ImGui::SetNextItemWidth(56.0f);
  if (!look::drag_u32(id, shown, 0.25f, 1, std::uint32_t(hi))) return false;
  value = shown;
  return true;
}

}  // namespace

void StyleEditor::import_ui() {
  if (ImGui::Button("Открыть MIDI-файл…")) pick_midi_file();
  if (!midi_import) {
    editor::coloured("Такты MIDI-файла переносятся в выбранные секцию и канал (сверху).", editor::kHintGrey, true);
    return;
  }
  MidiImport& import = *midi_import;
  const editor::ImportFacts& facts = import_facts();
  ImGui::SameLine();
  ImGui::TextUnformatted(facts.file_text.c_str());

  const auto& labels = facts.track_labels;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Дорожка:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140.0f);
  // An empty `track` means all tracks. An index past the current labels also shows as "все", which
  // keeps the lookup inside the list.
  const std::string track_text = import.track && *import.track < labels.size() ? labels[*import.track] : std::string("все");
  if (look::begin_text_combo("##import_track", track_text)) {
    if (ImGui::Selectable("все", !import.track)) import.track.reset();
    for (std::size_t t = 0; t < labels.size(); ++t) {
      // Every entry uses the id "##track", so the index has to tell them apart, even when two
      // tracks have the same label.
      ImGui::PushID(int(t));
      if (look::text_selectable("##track", labels[t], import.track == t)) import.track = t;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  editor::keep_in_row(120.0f);
  ImGui::TextUnformatted("Канал:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(60.0f);
  // Channels are stored from 0 and shown from 1: a stored 9 reads "10". Empty means all channels.
  if (ImGui::BeginCombo("##import_channel", import.channel ? std::to_string(*import.channel + 1).c_str() : "все")) {
    if (ImGui::Selectable("все", !import.channel)) import.channel.reset();
    for (const std::uint8_t channel : facts.channels)
      if (ImGui::Selectable(std::to_string(channel + 1).c_str(), import.channel == channel)) import.channel = channel;
    ImGui::EndCombo();
  }
  editor::keep_in_row(120.0f);
  ImGui::TextUnformatted("Такты с");
  ImGui::SameLine();
  // With zero bars the limit becomes 1, which keeps the range 1..hi valid for the clamp in
  // `bars_drag`.
  bars_drag("##from_bar", import.from_bar, std::max<std::uint64_t>(facts.bars, 1));
  ImGui::SameLine();
  ImGui::TextUnformatted("сколько");
  ImGui::SameLine();
  bars_drag("##bar_count", import.bar_count, MidiImport::kMaxBars);
  editor::keep_in_row(200.0f);
  ImGui::TextUnformatted("→ в такт секции");
  ImGui::SameLine();
  bars_drag("##to_bar", import.to_bar, MidiImport::kMaxBars);
  editor::keep_in_row(330.0f);
  if (ImGui::RadioButton("заменить дорожку", import.replace)) import.replace = true;
  ImGui::SameLine();
  if (ImGui::RadioButton("добавить", !import.replace)) import.replace = false;
  ImGui::SameLine();
  // The import comes after all the fields, so a click uses the values as they stand at the end of
  // this frame's edits.
  if (ImGui::Button("Импортировать")) import_midi();
}

}  // namespace style_editor
