// The edit page's file bar and recording bar: StyleEditor::file_bar and StyleEditor::transport_bar.

#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editing/quantize.h"
#include "look/draw.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/bindings_panel.h"
#include "style-editor/view/colours.h"

namespace style_editor {
namespace {

constexpr look::Rgba kModified{240, 190, 90};
constexpr look::Rgba kRecordText{230, 70, 70};

}  // namespace

// Drawn with or without an open document, so whatever needs one is disabled when there is none.
// Creating and opening stay available throughout.
void StyleEditor::file_bar() {
  if (look::button("Новый стиль…", true)) open_new_form();
  ImGui::SameLine();
  if (look::button("Открыть…", true)) pick_and_open();
  ImGui::SameLine();
  // Needs a document that already has a path. The click only raises the overwrite question and
  // does not write the file from here.
  if (look::button("Сохранить", doc && doc->path)) ask_overwrite();
  look::hover_text("Записать в тот же файл (после вопроса; прежний — рядом, .bak)");
  ImGui::SameLine();
  if (look::button("Сохранить как…", doc.has_value())) save_as_dialog();
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, 6.0f);
  // An empty label means there is nothing to undo or redo, so it decides whether the button is
  // enabled and is also passed to the hover text. With no document both are empty.
  const auto undo_label = doc ? doc->history.undo_label() : std::nullopt;
  const auto redo_label = doc ? doc->history.redo_label() : std::nullopt;
  if (look::button("Отменить", undo_label.has_value())) undo();
  look::hover_text(history_hover("Ctrl+Z", undo_label));
  ImGui::SameLine();
  if (look::button("Вернуть", redo_label.has_value())) redo();
  look::hover_text(history_hover("Ctrl+Y", redo_label));
  // Asked for after the buttons, so the name and the modified mark take in an undo or redo clicked
  // in this same frame.
  if (const auto info = file_bar_info()) {
    ImGui::SameLine();
    look::coloured_text(info->file, view::STRONG_TEXT);
    ImGui::SameLine();
    ImGui::TextUnformatted(info->details.c_str());
    if (info->modified) {
      ImGui::SameLine();
      look::coloured_text("изменён", kModified);
    }
  }
}

// The playing and recording states are read once at the top, and the whole bar is drawn from those
// values even if a button changes them halfway. A stop clicked now therefore shows in the bar on
// the next frame.
void StyleEditor::transport_bar() {
  const bool playing = style_playing();
  // The pass number is only displayed, and no other data is read on the strength of it, so relaxed
  // order is enough. It is 0 without a style control.
  const std::uint32_t pass = style_control ? style_control->status().pass.load(std::memory_order_relaxed) : 0;
  const bool recording = pattern_rec.has_value();
  const bool usable = style_control && record_target();

  if (look::button(playing ? "■ Стоп" : "▶ Играть секцию", usable)) section_play_button();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, kRecordText.u32());
  if (recording) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_Header));
  if (look::button(recording ? "● Идёт запись — стоп" : "● Запись", usable)) record_button();
  // Must undo exactly what was pushed above, hence the saved flag: testing pattern_rec again after
  // record_button could give another answer and unbalance the colour stack.
  ImGui::PopStyleColor(recording ? 2 : 1);
  look::hover_text(
      "Секция играет по кругу, сыгранные ноты (выше точки разделения, если ACMP включён) звучат через VSTi канала и "
      "пишутся в его дорожку");

  ImGui::SameLine();
  // The mode is fixed for the length of a recording; it can be changed only between recordings.
  ImGui::BeginDisabled(recording);
  if (ImGui::RadioButton("Replace", rec_mode == doc::RecMode::Replace)) rec_mode = doc::RecMode::Replace;
  look::hover_text(
      "Дорожка заменяется последним проходом, в котором были ноты; старые ноты канала при записи не звучат");
  ImGui::SameLine();
  if (ImGui::RadioButton("Overdub", rec_mode == doc::RecMode::Overdub)) rec_mode = doc::RecMode::Overdub;
  look::hover_text("Ноты добавляются к дорожке на каждом проходе");
  ImGui::EndDisabled();

  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Автоквантизация:");
  look::hover_text(
      "После записи ноты ставятся точно на ближайшие линии выбранной сетки (100 %, без свинга). Записанное можно "
      "отменить (Undo)");
  // The grid list and both boxes edit this copy. It goes to set_auto_quant on each frame, so that
  // function is called with unchanged settings too.
  AutoQuantConfig auto_quant = settings.auto_quant;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(64.0f);
  if (ImGui::BeginCombo("##auto_quant_grid", std::string(quantize::label(auto_quant.grid)).c_str())) {
    for (const quantize::Grid grid : quantize::kGrids) {
      if (ImGui::Selectable(std::string(quantize::label(grid)).c_str(), grid == auto_quant.grid)) auto_quant.grid = grid;
    }
    ImGui::EndCombo();
  } else {
    // Only while the list is closed, so the hover text does not lie over the open choices.
    look::hover_text("Размер ноты для автоквантизации: 1/4, 1/8, 1/16, 1/32 и триоли");
  }
  ImGui::SameLine();
  ImGui::Checkbox("начало", &auto_quant.starts);
  look::hover_text("Начало каждой ноты — на линию сетки");
  ImGui::SameLine();
  ImGui::Checkbox("конец", &auto_quant.ends);
  look::hover_text("Конец каждой ноты — на линию сетки (нота не короче одного шага)");
  set_auto_quant(auto_quant);

  ImGui::SameLine();
  bool metronome = settings.metronome.on;
  // Unlike the quantize settings, this setter is called only on the click that changes the box.
  if (ImGui::Checkbox("Метроном", &metronome)) set_metronome_on(metronome);
  look::hover_text("Щелчки на каждую долю через VSTi выбранного канала (по умолчанию 10 — ударные, Hi/Low Wood Block)");
  ImGui::SameLine();
  // 50 points leave no room for an arrow beside "к10".
  ImGui::SetNextItemWidth(50.0f);
  if (ImGui::BeginCombo("##metronome_channel", fmt::format("к{}", settings.metronome.channel).c_str(),
                        ImGuiComboFlags_NoArrowButton)) {
    // These are the channel numbers themselves, 9 to 16, not part indexes from 0, so nothing is
    // added for display or when storing.
    for (std::uint8_t channel = 9; channel <= 16; ++channel) {
      if (ImGui::Selectable(fmt::format("канал {}", channel).c_str(), channel == settings.metronome.channel)) {
        set_metronome_channel(channel);
      }
    }
    ImGui::EndCombo();
  }
  if (recording) {
    ImGui::SameLine();
    // Passes are counted from 0 and shown from 1: during the first one the counter is 0 and the
    // text says 1.
    look::coloured_text(fmt::format("проход {}", pass + 1), view::STRONG_TEXT);
  }

  if (recording && settings.input.acmp) {
    ImGui::PushStyleColor(ImGuiCol_Text, view::HINT_GREY);
    // The text goes through "%s" so that a percent sign in it would not be read as a format.
    ImGui::TextWrapped("%s", ACMP_RECORDING_HINT);
    ImGui::PopStyleColor();
  }
}

}  // namespace style_editor
