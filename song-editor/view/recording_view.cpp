/*
 * Draws the recording panel: the record button with its take and metronome options, then a
 * wrapping row with punch range, auto-quantize, hand tracks and undo. The widgets write directly
 * into the song settings and raise one shared flag, so recording_settings_changed runs at most
 * once a frame. It runs before record_click, so a recording started in the same frame comes after
 * the settings were reported. Groups are measured before they are drawn, which lets them wrap as a
 * whole. Options inside the disabled blocks are locked while a take exists; the metronome stays
 * available.
 */
#include "song-editor/view/recording_view.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "editing/quantize.h"
#include "look/draw.h"
#include "look/ranged.h"
#include "song-editor/document.h"
#include "song-editor/recording.h"
#include "song-editor/view/bar_field.h"
#include "song-editor/view/panel_colours.h"
#include "song-editor/view/routes_view.h"
#include "song-editor/view/row_widths.h"

namespace style_editor::song {

namespace {

using style_editor::view::label;

constexpr const char* kRecordHover =
    "Записать дорожки с R: правая рука, левая рука (клавиши, которые стиль берёт как аккорд) и аккомпанемент стиля "
    "на 9–16. Песня стоит — сначала отсчёт; играет — запись сразу. Стоп — запись сводится в песню (одним шагом "
    "отмены)";
constexpr const char* kPunchHover =
    "Записывается только с такта In до такта Out (Out не входит). Со стоящей песни: отсчёт и сразу такт In (без "
    "отсчёта — песня начинает за такт до In); во время игры — запись включается на такте In";
// Indexed by the stored count-in, so entry 0 is none, 1 one bar and 2 two bars.
constexpr std::array<const char*, 3> kCountIns = {"нет", "1 такт", "2 такта"};

constexpr float kGap = 12.0f;
constexpr float kCountInWidth = 70.0f;
constexpr float kMetroTrackWidth = 44.0f;
constexpr float kQuantWidth = 64.0f;

// Row 1; true when the record button was clicked.
bool record_row(StyleEditor& editor, bool& changed) {
  SongState& state = editor.song;
  SongSettings& settings = editor.settings.song;
  const RecordButton button = record_button(state);
  view::WrapRow row;
  row.next(0.0f);
  if (button.recording) {
    ImGui::PushStyleColor(ImGuiCol_Button, colour::recording.vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, colour::white.vec4());
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, colour::recording.vec4());
  }
  ImGui::BeginDisabled(!button.enabled);
  const bool clicked = ImGui::Button(fmt::format("{}##song-record", button.label).c_str(), ImVec2(120.0f, 30.0f));
  ImGui::EndDisabled();
  // Two colours were pushed while recording and one otherwise; the count must match or the style
  // stack is left unbalanced.
  ImGui::PopStyleColor(button.recording ? 2 : 1);
  look::hover_text(kRecordHover);

  if (const auto status = record_status(state)) {
    row.next(widths::text(status->c_str()));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour::recording.vec4(), "%s", status->c_str());
  }

  // The widths must name the same controls as those drawn below, and the 3 is their number. Radio
  // buttons are measured as checkboxes, since ImGui gives both a square of frame height and a
  // label.
  widths::group(row,
                widths::beside(widths::checkbox("Replace") + widths::checkbox("Overdub") +
                                   widths::labelled("Отсчёт", kCountInWidth),
                               3),
                kGap);
  ImGui::BeginDisabled(state.take.has_value());
  if (ImGui::RadioButton("Replace", settings.replace)) {
    // A radio button reports a click even when it is already chosen, so the flag is raised only if
    // the value really flips.
    changed = changed || !settings.replace;
    settings.replace = true;
  }
  look::hover_text(
      "Записанный кусок заменяет ноты и controllers дорожки на этом месте (голос и микшер остаются); старые ноты "
      "дорожки при записи не звучат");
  ImGui::SameLine();
  if (ImGui::RadioButton("Overdub", !settings.replace)) {
    changed = changed || settings.replace;
    settings.replace = false;
  }
  look::hover_text("Сыгранное добавляется к дорожке");
  ImGui::SameLine();
  label("Отсчёт");
  ImGui::SetNextItemWidth(kCountInWidth);
  // A stored value above 2 is shown as the last entry, which keeps the array index in range. The
  // stored value itself is left alone: with 7 stored, picking "2 такта" still differs from it, so
  // 2 is written and counts as a change.
  const std::size_t count_in = std::min<std::size_t>(settings.count_in, 2);
  if (ImGui::BeginCombo("##song-count-in", kCountIns[count_in])) {
    for (std::size_t i = 0; i < kCountIns.size(); ++i)
      if (ImGui::Selectable(kCountIns[i], i == count_in) && settings.count_in != i) {
        settings.count_in = std::uint8_t(i);
        changed = true;
      }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();

  widths::group(row, widths::beside(widths::checkbox("Метроном") + widths::labelled("дорожка", kMetroTrackWidth), 2),
                kGap);
  // Outside the disabled block, so the clicks can be switched on or off during a take.
  changed |= ImGui::Checkbox("Метроном", &settings.metronome);
  look::hover_text(
      "Щелчки на каждую долю во время записи (отсчёт щёлкает всегда, обычное ▶ — без щелчков) — через звук дорожки, "
      "указанной справа (обычно 10, ударные; Wood Block)");
  ImGui::SameLine();
  label("дорожка");
  int metro_track = settings.metro_track;
  ImGui::SetNextItemWidth(kMetroTrackWidth);
  if (look::drag_int("##song-metro-track", metro_track, 0.25f, 1, 16)) {
    settings.metro_track = std::uint8_t(metro_track);
    changed = true;
  }
  look::hover_text("Щелчки звучат там, куда играет эта дорожка");
  return clicked && button.enabled;
}

// Continues on the caller's WrapRow, which history_buttons uses next, so the undo buttons follow
// on the same line if they fit.
void punch_row(StyleEditor& editor, view::WrapRow& row, bool& changed) {
  SongState& state = editor.song;
  SongSettings& settings = editor.settings.song;
  row.next(0.0f);
  // Locks everything up to the matching EndDisabled during a take: punch, auto-quantize, hand
  // tracks and the default arming button.
  ImGui::BeginDisabled(state.take.has_value());
  changed |= ImGui::Checkbox("Punch", &settings.punch);
  look::hover_text(kPunchHover);
  ImGui::SameLine();
  const std::uint64_t bars = punch_bars(state);
  label("In");
  // Out starts one bar later than In and may go one bar further. For 10 bars In runs from 1 to 74
  // and Out from 2 to 75, so the largest In still leaves a bar to record.
  changed |= bar_field("##song-punch-in", settings.punch_in, 1, bars + 64);
  ImGui::SameLine();
  label("Out");
  changed |= bar_field("##song-punch-out", settings.punch_out, 2, bars + 65);
  // Remembered because keep_punch_order may move Out after In was edited; the comparison below
  // makes such a move count as a change too.
  const std::uint64_t out = settings.punch_out;
  keep_punch_order(settings);
  changed |= settings.punch_out != out;

  widths::group(row,
                widths::beside(widths::labelled("Автоквантизация", kQuantWidth) + widths::checkbox("начало") +
                                   widths::checkbox("конец"),
                               3),
                kGap);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Автоквантизация");
  look::hover_text("После записи начало и/или конец каждой ноты ставятся на ближайшую долю выбранного размера (100 %)");
  ImGui::SameLine();
  AutoQuantConfig& quant = settings.auto_quant;
  ImGui::SetNextItemWidth(kQuantWidth);
  if (ImGui::BeginCombo("##song-auto-quant", std::string(quantize::label(quant.grid)).c_str())) {
    for (const quantize::Grid grid : quantize::kGrids)
      if (ImGui::Selectable(std::string(quantize::label(grid)).c_str(), grid == quant.grid) && grid != quant.grid) {
        // Reached only for a grid other than the current one, so picking the same entry again
        // reports nothing.
        quant.grid = grid;
        changed = true;
      }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  changed |= ImGui::Checkbox("начало##song-quant", &quant.starts);
  ImGui::SameLine();
  changed |= ImGui::Checkbox("конец##song-quant", &quant.ends);

  widths::group(row,
                widths::beside(widths::labelled("Правая рука →", TRACK_COMBO_WIDTH) +
                                   widths::labelled("левая →", TRACK_COMBO_WIDTH) + widths::button("R по умолчанию"),
                               3),
                kGap);
  label("Правая рука →");
  changed |= track_combo("song_right", settings.right);
  ImGui::SameLine();
  label("левая →");
  changed |= track_combo("song_left", settings.left);
  ImGui::SameLine();
  if (ImGui::SmallButton("R по умолчанию")) {
    default_arming(settings);
    changed = true;
  }
  look::hover_text("R на дорожках 1, 3 и 9–16; правая рука → 1, левая → 3");
  ImGui::EndDisabled();
}

// Both states and tooltips are read before either command runs, so the two buttons describe the
// same moment. The clicks are carried out after drawing, since undo and redo change the song these
// texts are taken from.
void history_buttons(StyleEditor& editor, view::WrapRow& row) {
  const SongState& state = editor.song;
  const float buttons = widths::beside(widths::button("Отменить") + widths::button("Вернуть"), 2);
  widths::separated(row, buttons);
  const bool undo_on = can_undo(state);
  ImGui::BeginDisabled(!undo_on);
  const bool undo_clicked = ImGui::Button("Отменить##song");
  ImGui::EndDisabled();
  look::hover_text(undo_tooltip(state));
  ImGui::SameLine();
  const bool redo_on = can_redo(state);
  ImGui::BeginDisabled(!redo_on);
  const bool redo_clicked = ImGui::Button("Вернуть##song");
  ImGui::EndDisabled();
  look::hover_text(redo_tooltip(state));
  if (undo_clicked && undo_on) undo_said(editor);
  if (redo_clicked && redo_on) redo_said(editor);
}

}  // namespace

void song_record_ui(StyleEditor& editor) {
  bool changed = false;
  ImGui::PushID("song-record");
  const bool record = record_row(editor, changed);
  view::WrapRow row;
  punch_row(editor, row, changed);
  history_buttons(editor, row);
  ImGui::PopID();
  if (changed) recording_settings_changed(editor);
  if (record) record_click(editor);
}

}  // namespace style_editor::song
