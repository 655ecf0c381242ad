/*
 * Draws the MIDI output row and the table that binds the style's channels to host slots, as ImGui
 * code that runs again for each frame. The output controls write straight into settings.midi_out,
 * and midi_out_changed then receives a copy from before the drawing to compare with. Table edits
 * are made on copies, gathered while the rows are drawn and passed to set_binding once the table
 * is closed. The preset buttons come last and go through apply_binding_preset.
 */
#include "style-editor/view/bindings_panel.h"

#include <array>
#include <optional>
#include <string>

#include "editing/view/slot_combo.h"
#include "look/draw.h"
#include "look/text_items.h"
#include "style-editor/bindings.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/colours.h"

namespace style_editor {
namespace {

// A label that lines up with the controls of its row.
void row_label(const char* text) {
  // Moves the text down by the frame padding, so it has to come before the text; otherwise the
  // label would sit higher than the combo beside it.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
}

}  // namespace

void StyleEditor::midi_out_ui() {
  const MidiOutConfig before = settings.midi_out;
  MidiOutConfig& out = settings.midi_out;

  row_label("MIDI-выход:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220.0f);
  if (look::begin_text_combo("##midi_out_port", port_text(out.port), ImGuiComboFlags_HeightLarge)) {
    // An empty name stands for no port, so this first entry clears the setting.
    if (ImGui::Selectable(port_text({}).c_str(), out.port.empty())) out.port.clear();
    for (std::size_t i = 0; i < out_ports.size(); ++i) {
      // The entries share the label "##port", so the index is what gives each its own ImGui ID.
      ImGui::PushID(int(i));
      if (look::text_selectable("##port", out_ports[i], out_ports[i] == out.port)) out.port = out_ports[i];
      ImGui::PopID();
    }
    // EndCombo belongs only to a combo that is open. The hint sits in the other branch, so it does
    // not cover the open list.
    ImGui::EndCombo();
  } else {
    look::hover_text(
        "Порт, через который партии и правая рука играют звуками самой Yamaha (или другого инструмента). У "
        "канала стиля выберите слот «MIDI-выход»");
  }
  ImGui::SameLine();
  // The click is kept in a variable because hover_text has to follow the button directly; the
  // ports are refreshed after the row is drawn.
  const bool refresh = ImGui::SmallButton("⟳");
  look::hover_text("Обновить список портов");
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 10.0f);
  row_label("Правая рука:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170.0f);
  if (ImGui::BeginCombo("##melody", melody_text(out.melody).c_str(), ImGuiComboFlags_HeightLarge)) {
    for (std::uint8_t melody = 0; melody <= 16; ++melody) {
      if (ImGui::Selectable(melody_text(melody).c_str(), melody == out.melody)) out.melody = melody;
    }
    ImGui::EndCombo();
  } else {
    look::hover_text(
        "Клавиши выше точки разделения, педаль и колёса — в слои хоста или на MIDI-выход (звуки Yamaha). На "
        "Yamaha канал 1 обычно играет основной голос (Main)");
  }

  const std::string status = out_status_text();
  if (!status.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, view::OUTPUT_STATUS);
    ImGui::TextUnformatted(status.c_str());
    ImGui::PopStyleColor();
  }
  if (refresh) refresh_out_ports();
  midi_out_changed(before);
}

void StyleEditor::bindings_ui(std::span<const std::string> slot_titles) {
  midi_out_ui();

  ImGui::PushStyleColor(ImGuiCol_Text, view::STRONG_TEXT.u32());
  ImGui::TextUnformatted("Каналы стиля → слоты хоста");
  ImGui::PopStyleColor();

  const auto notes = section_note_texts();
  std::array<std::optional<BindingConfig>, kStyleParts> changed;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 2.0f));
  if (ImGui::BeginTable("style_bindings", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    for (const char* header : {"Канал", "Партия", "Слот (VSTi)", "Канал в слоте", "В секции"}) {
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(header);
    }
    // Bounded by the stored bindings as well, so a shorter settings list draws fewer rows and is
    // not read past its end.
    for (std::size_t part = 0; part < kStyleParts && part < settings.bindings.size(); ++part) {
      BindingConfig binding = settings.bindings[part];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // Parts count from 0 and channels from 9: part 0 is shown as 9, part 7 as 16.
      row_label(std::to_string(9 + part).c_str());
      ImGui::TableNextColumn();
      row_label(PART_NAMES[part]);
      ImGui::TableNextColumn();
      bool edited = widgets::slot_combo("style_slot", part, binding.slot, slot_titles, 220.0f);
      ImGui::TableNextColumn();
      // "##channel" repeats in each row. The pushed name and part number keep the combos apart,
      // and both have to be popped again.
      ImGui::PushID("style_ch");
      ImGui::PushID(int(part));
      ImGui::SetNextItemWidth(90.0f);
      if (ImGui::BeginCombo("##channel", std::to_string(binding.channel).c_str(), ImGuiComboFlags_HeightLarge)) {
        for (std::uint8_t channel = 1; channel <= 16; ++channel) {
          // Clicking the channel already in use is not an edit, so it does not cause a set_binding
          // call.
          if (ImGui::Selectable(binding_channel_text(part, channel).c_str(), channel == binding.channel) &&
              channel != binding.channel) {
            binding.channel = channel;
            edited = true;
          }
        }
        ImGui::EndCombo();
      }
      ImGui::PopID();
      ImGui::PopID();
      ImGui::TableNextColumn();
      row_label(notes[part].c_str());
      if (edited) changed[part] = binding;
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  // Applied only now, so all rows of this frame were drawn from the same bindings and note texts.
  for (std::size_t part = 0; part < kStyleParts; ++part) {
    if (changed[part]) set_binding(part, *changed[part]);
  }

  for (std::size_t i = 0; i < BINDING_PRESETS.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const BindingPreset& preset = BINDING_PRESETS[i];
    const bool clicked = ImGui::Button(preset.label);
    look::hover_text(preset.hover);
    if (clicked) apply_binding_preset(preset);
  }

  ImGui::PushStyleColor(ImGuiCol_Text, view::HINT_GREY);
  // Passing the text through "%s" keeps its characters from being read as format directives.
  ImGui::TextWrapped("%s",
                     "Голоса стиля (Bank Select + Program Change) уходят в VSTi по режиму канала — Редактор → «Голоса»; "
                     "из SInt при Start берутся также громкость, панорама, экспрессия.");
  ImGui::PopStyleColor();
}

}  // namespace style_editor
