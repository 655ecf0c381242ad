// The voices panel and the voice map: StyleEditor::voices_ui and StyleEditor::voice_map_ui.

#include <array>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "editing/widgets.h"
#include "look/fit.h"
#include "look/ranged.h"
#include "look/text_items.h"
#include "style-editor/panel.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/edit_widgets.h"

namespace style_editor {

namespace {

namespace va = editor::voice_action;
using StyleVoice = sty_format::edit::Voice;

// A single-line text field over a string, `width` wide; true when its text changed.
bool text_field(const char* id, std::string& text, float width) {
  // The buffer starts as zeros and at most 255 bytes are copied, so the text always ends in a
  // zero. A longer string shows only its first 255 bytes, and the string itself is replaced only
  // when the field reports an edit.
  std::array<char, 256> buffer{};
  std::copy_n(text.data(), std::min(text.size(), buffer.size() - 1), buffer.data());
  ImGui::SetNextItemWidth(width);
  if (!ImGui::InputText(id, buffer.data(), buffer.size())) return false;
  text = buffer.data();
  return true;
}

// The voice list as a combo's popup: the entries that pass the search, the voice's own marked; true when one was
// chosen.
bool voice_list(std::span<const voices::VoiceEntry> list, const std::string& filter, StyleVoice& voice) {
  bool chosen = false;
  // The list scrolls inside a fixed height of 300. EndChild has to be called whatever BeginChild
  // answers.
  ImGui::BeginChild("##voices", ImVec2(0.0f, 300.0f));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& entry = list[i];
    // Skipping comes before PushID, so that each push keeps its pop.
    if (!editor::passes_filter(entry, filter)) continue;
    const StyleVoice numbers{entry.msb, entry.lsb, entry.program};
    // The rows share one label, so the index tells them apart. It is the index in the full list,
    // so a voice keeps its ID while the search narrows.
    ImGui::PushID(int(i));
    if (look::text_selectable("##voice", editor::entry_text(entry), numbers == voice)) {
      voice = numbers;
      chosen = true;
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  return chosen;
}

bool voice_drags(StyleVoice& voice) {
  bool changed = editor::drag_u8("##msb", voice.msb, 0, 127, 0, 40.0f);
  ImGui::SameLine();
  // The operator is |= and not ||, which would stop at the first changed field and leave the
  // others undrawn for that frame.
  changed |= editor::drag_u8("##lsb", voice.lsb, 0, 127, 0, 40.0f);
  ImGui::SameLine();
  changed |= editor::drag_u8("##program", voice.program, 1, 128, 1, 40.0f);
  return changed;
}

}  // namespace

void StyleEditor::voices_ui() {
  if (!doc) return;
  // The page facts are asked for only when there is a section. Without one the table is left out,
  // while the search field and the voice map are still drawn.
  const auto rows = doc->style.sections.empty() ? std::nullopt : page_facts().voice_rows;
  editor::coloured("Звук канала — Bank MSB (CC0), Bank LSB (CC32), Program (1–128). Номера пишутся в SInt; «свой в секции» "
                   "— в начало выбранной секции. В VSTi уходят по режиму канала: «как в стиле» — те же номера, «по "
                   "таблице» — через таблицу ниже (для плагинов без банков), «нет» — VSTi не трогается.",
                   editor::kHintGrey, true);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Поиск в списке голосов:");
  ImGui::SameLine();
  // One search text serves the voice lists of all eight rows.
  text_field("##voice_filter", voice_filter, 140.0f);
  ImGui::SameLine();
  ImGui::TextUnformatted(fmt::format("голосов в списке: {}", voices.size()).c_str());

  if (rows) {
    // The chosen section may lie past the end, so it is held to the last one: 5 of 3 sections
    // gives 2. The subtraction cannot wrap, because rows exist only when there are sections.
    const std::size_t s = std::min(section, doc->style.sections.size() - 1);
    // What the user does is gathered here and applied after the table, so that all eight rows are
    // drawn from the same state of the style.
    std::vector<editor::VoiceAction> actions;
    if (ImGui::BeginTable("##parts", 12, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      // These nine headers and the three cells after them fill the 12 columns; a count that
      // differs would shift the headers against the rows.
      for (const char* header : {"Канал", "MSB", "LSB", "Prog", "Голос", "Громк.", "Пан.", "Реверб", ""}) {
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(header);
      }
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(fmt::format("Свой в «{}»", panel::section_label(doc->style.sections[s].name)).c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted("В VSTi");
      ImGui::TableNextColumn();

      for (std::uint8_t i = 0; i < 8; ++i) {
        const editor::VoiceRow& row = (*rows)[i];
        // The number fields and the voice list all edit this copy. The row stays untouched, so the
        // two can be compared further down.
        StyleVoice copy = row.copy();
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(fmt::format("{} {}", 9 + i, PART_NAMES[i]).c_str());
        ImGui::TableNextColumn();
        editor::drag_u8("##msb", copy.msb, 0, 127, 0, 40.0f);
        ImGui::TableNextColumn();
        editor::drag_u8("##lsb", copy.lsb, 0, 127, 0, 40.0f);
        ImGui::TableNextColumn();
        editor::drag_u8("##program", copy.program, 1, 128, 1, 40.0f);

        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(170.0f);
        // Taken after the number fields, so that only a choice from the list plays the voice, not
        // each step of a drag.
        const StyleVoice before_list = copy;
        if (look::begin_text_combo("##ed_vlist", editor::voice_name(voices, copy))) {
          voice_list(voices, voice_filter, copy);
          ImGui::EndCombo();
        }
        // Where the section has a voice of its own, the choice is not played, since this copy is
        // not the section's voice.
        if (copy != before_list && !row.section_voice) actions.push_back({i, va::Audition{copy}});

        // Standard MIDI controllers: 7 is volume, 10 pan and 91 reverb.
        const std::array<std::pair<std::uint8_t, std::uint8_t>, 3> mixer{
            {{7, row.volume()}, {10, row.pan()}, {91, row.reverb()}}};
        for (const auto& [controller, shown] : mixer) {
          ImGui::TableNextColumn();
          std::uint8_t value = shown;
          // The three fields share a label, and the controller number keeps their IDs apart.
          ImGui::PushID(controller);
          if (editor::drag_u8("##cc", value, 0, 127, 0, 40.0f)) actions.push_back({i, va::SetController{row.source, controller, value}});
          ImGui::PopID();
        }
        ImGui::TableNextColumn();
        if (editor::small_button("▶", "Прослушать: голос уходит в VSTi канала, звучит нота"))
          actions.push_back({i, va::Audition{row.section_voice.value_or(copy)}});
        // Compared once, after the fields and the list, so a change through either gives a single
        // setup action.
        if (const auto setup = editor::changed_sint(row.sint, copy)) actions.push_back({i, va::SintSetup{*setup, row.source}});

        ImGui::TableNextColumn();
        // The section voice's fields carry the same labels as the setup fields of this row.
        // Without this extra ID they would collide, and a drag on one could act on the other.
        ImGui::PushID("own");
        bool own = row.section_voice.has_value();
        // Ticking starts the section voice from the row's numbers, with any change made in this
        // frame; unticking sends an empty voice.
        if (ImGui::Checkbox("##own", &own)) actions.push_back({i, va::SectionVoice{own ? std::optional(copy) : std::nullopt, row.source}});
        // The row is asked here and not the checkbox, so the fields appear only once the action
        // has been applied and the rows are read again.
        if (row.section_voice) {
          ImGui::SameLine();
          StyleVoice section_voice = *row.section_voice;
          if (voice_drags(section_voice)) actions.push_back({i, va::SectionVoice{section_voice, row.source}});
        }
        ImGui::PopID();

        ImGui::TableNextColumn();
        // The settings may hold fewer than eight modes; a channel past their end counts as
        // "style".
        const std::string mode = i < settings.voice_modes.size() ? settings.voice_modes[i] : "style";
        ImGui::SetNextItemWidth(look::combo_width(
            100.0f, {editor::VOICE_MODES[0].second, editor::VOICE_MODES[1].second, editor::VOICE_MODES[2].second}));
        if (ImGui::BeginCombo("##ed_vmode", std::string(editor::mode_text(mode)).c_str())) {
          // The mark goes by the shown text, so a stored mode that has no entry of its own still
          // marks the one displayed. Choosing the mode already stored adds no action.
          for (const auto& [stored, text] : editor::VOICE_MODES)
            if (ImGui::Selectable(std::string(text).c_str(), editor::mode_text(mode) == text) && stored != mode)
              actions.push_back({i, va::SetMode{std::string(stored)}});
          ImGui::EndCombo();
        }
        ImGui::TableNextColumn();
        if (editor::small_button("→ табл.", "Добавить этот голос в таблицу для VSTi")) actions.push_back({i, va::AddToMap{copy}});
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    // Called after EndTable, when no row is being drawn any more. On a frame without input the
    // list is empty.
    apply_voice_actions(actions);
  }

  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  editor::bold("Таблица «голос стиля → банк/программа VSTi» (каналы в режиме «по таблице»)");
  voice_map_ui();
}

void StyleEditor::voice_map_ui() {
  bool changed = false, edit_ended = false;
  // Only the index is noted inside the loop. Erasing there would leave the row reference dangling
  // and shift the rows still to be drawn.
  std::optional<std::size_t> deleted;
  auto& map = settings.voice_map;
  if (ImGui::BeginTable("##voice_map", 8, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const char* header : {"Голос стиля", "MSB", "LSB", "Prog", "→ VSTi MSB", "LSB", "Prog (пресет)", ""}) {
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(header);
    }
    for (std::size_t r = 0; r < map.size(); ++r) {
      VoiceMapConfig& row = map[r];
      ImGui::PushID(int(r));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      text_field("##name", row.name, 140.0f);
      // This asks about the item drawn last, so it has to follow its field directly. A name is
      // written into the row as it is typed, but is reported only when the edit ends.
      edit_ended |= ImGui::IsItemDeactivatedAfterEdit();
      for (int k = 0; k < 6; ++k) {
        ImGui::TableNextColumn();
        // Columns 0–2 are the style's voice and 3–5 the VSTi's, so column 4 is to[1].
        std::uint8_t& value = k < 3 ? row.from[std::size_t(k)] : row.to[std::size_t(k - 3)];
        int shown = value;
        // True for columns 2 and 5, the last of each three. Programs run 1–128 and banks 0–127.
        const bool program = k % 3 == 2;
        ImGui::PushID(k);
        ImGui::SetNextItemWidth(48.0f);
        // The drag works on an int, hence the copy; the upper limit of 128 still fits the byte it
        // is stored in.
        if (look::drag_int("##v", shown, 0.25f, program ? 1 : 0, program ? 128 : 127)) {
          value = std::uint8_t(shown);
          changed = true;
        }
        edit_ended |= ImGui::IsItemDeactivatedAfterEdit();
        ImGui::PopID();
      }
      ImGui::TableNextColumn();
      if (ImGui::SmallButton("×")) deleted = r;
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  bool rows_changed = false;
  if (deleted) {
    // The table is finished, so no reference to a row is alive and the erase can move them.
    map.erase(map.begin() + std::ptrdiff_t(*deleted));
    rows_changed = true;
  }
  if (ImGui::Button("Добавить строку")) {
    // A new row has no name, banks at 0 and programs at 1, the lowest value their fields allow.
    map.push_back({"", {0, 0, 1}, {0, 0, 1}});
    rows_changed = true;
  }
  // Told once per frame, after deleting and adding, with three separate facts: a number moved, an
  // edit was finished, or the set of rows changed.
  voice_map_changed(changed, edit_ended, rows_changed);
}

}  // namespace style_editor
