// The piano roll section: the tool bar, the roll and the hint line; and the quantize and velocity section.

#include <array>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "editing/view/piano_roll.h"
#include "editing/view/quantize_rows.h"
#include "look/ranged.h"
#include "song-editor/bar_ops.h"
#include "song-editor/song_quantize.h"
#include "song-editor/song_roll.h"
#include "song-editor/view/controls.h"
#include "song-editor/view/song_sections.h"

namespace style_editor::song {

namespace {

constexpr const char* kRollHint =
    "Клик — нота (звучит), клик по клавише слева — звук, перетаскивание — сдвиг, правый край — длина, рамка — "
    "выделение, Ctrl+клик — добавить к выделению, правый клик — удалить; velocity — столбики внизу. Ctrl + колесо — "
    "масштаб, колесо — вверх/вниз, Shift + колесо — вдоль песни.";

// What the tool bar asked for that replaces the roll in this frame.
enum class ToolAction { None, Delete, Paste, Level };

void track_combo(SongState& state) {
  view::label("Дорожка");
  ImGui::SameLine();
  const SongFacts& facts = song_facts(state);
  ImGui::SetNextItemWidth(160.0f);
  if (ImGui::BeginCombo("##song_roll_track", songedit::track_name(facts, std::min<std::uint8_t>(state.track, 15)).c_str())) {
    for (std::uint8_t track = 0; track < 16; ++track)
      if (ImGui::Selectable(songedit::track_name(facts, track).c_str(), track == state.track)) state.track = track;
    ImGui::EndCombo();
  }
}

void grid_combo(quantize::Quantize& settings) {
  view::label("Сетка");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  if (ImGui::BeginCombo("##song_roll_grid", std::string(quantize::label(settings.grid)).c_str())) {
    for (const quantize::Grid grid : quantize::kGrids)
      if (ImGui::Selectable(std::string(quantize::label(grid)).c_str(), grid == settings.grid)) settings.grid = grid;
    ImGui::EndCombo();
  }
  view::hover("Шаг новых нот и привязки при перетаскивании; та же сетка — у квантизации");
}

void view_controls(SongState& state, const RollFrame& frame) {
  piano::PianoRoll& roll = state.roll;
  view::label("Масштаб");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110.0f);
  look::slider_float("##song_roll_zoom", roll.px_per_quarter, piano::MIN_PX_PER_QUARTER, piano::MAX_PX_PER_QUARTER, "%.0f");
  view::hover("Пикселей на четверть; ещё — Ctrl + колесо над пианороллом");
  ImGui::SameLine();
  if (ImGui::SmallButton("вся песня")) {
    if (const auto zoom = whole_song_zoom(roll, frame.length, state.song->ppq)) roll.px_per_quarter = *zoom;
    roll.scroll_to = 0.0;
  }
  view::hover("Масштаб, при котором видна вся песня");
  ImGui::SameLine();
  if (ImGui::SmallButton("к позиции")) roll.scroll_to = position_scroll(frame.position, state.song->ppq);
  view::hover("Показать место, где стоит песня");
  ImGui::SameLine();
  view::label("Высота");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110.0f);
  look::slider_float("##song_roll_height", roll.height, piano::MIN_HEIGHT, piano::MAX_HEIGHT, "%.0f");
  view::hover("Высота пианоролла; ещё — потянуть за нижний край");
  ImGui::SameLine();
  view::label("Клавиши");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  look::slider_float("##song_roll_keys", roll.key_height, piano::MIN_KEY_HEIGHT, piano::MAX_KEY_HEIGHT, "%.0f");
  view::hover("Высота одной клавиши (масштаб по вертикали)");
  ImGui::SameLine();
  const HeightToggle toggle = height_toggle(roll.height, ImGui::GetIO().DisplaySize.y);
  if (ImGui::SmallButton(toggle.label)) roll.height = toggle.height;
  view::hover("Пианоролл почти на весь экран / обратно");
  ImGui::SameLine();
  ImGui::Checkbox("следовать", &state.follow);
  view::hover("При воспроизведении пианоролл листается за позицией");
}

ToolAction edit_buttons(SongState& state, const RollFrame& frame) {
  const RollButtons enabled = roll_buttons(state, frame);
  ToolAction action = ToolAction::None;
  if (view::button("Выделить всё", enabled.select_all)) select_all_notes(state);
  view::hover("Ctrl+A");
  ImGui::SameLine();
  if (view::button("Удалить##song_roll", enabled.remove)) action = ToolAction::Delete;
  view::hover("Delete; одну ноту — правый щелчок");
  ImGui::SameLine();
  if (view::button("Копировать##song_roll", enabled.copy)) copy_selected_notes(state);
  view::hover("Ctrl+C: выделенные ноты в буфер");
  ImGui::SameLine();
  if (view::button(fmt::format("Вставить ({})##song_roll", state.clipboard.size()).c_str(), enabled.paste)) action = ToolAction::Paste;
  view::hover("Ctrl+V: в эту дорожку, с такта, где стоит песня (первый такт скопированного → такт позиции)");
  ImGui::SameLine();
  if (view::button("Выровнять velocity", enabled.level)) action = ToolAction::Level;
  view::hover(level_tooltip(state));
  return action;
}

}  // namespace

void song_roll_ui(StyleEditor& editor) {
  SongState& state = editor.song;
  if (!state.song) return;
  state.roll_shown = true;
  const RollFrame frame = roll_frame(state);

  track_combo(state);
  ImGui::SameLine();
  view::grey(fmt::format("нот {}", frame.notes.size()));
  view::row_separator();
  grid_combo(state.quantize);
  ImGui::SameLine();
  view_controls(state, frame);
  view::row_separator();
  const ToolAction action = edit_buttons(state, frame);

  switch (action) {
    case ToolAction::Delete: song_delete_selected(state); break;
    case ToolAction::Paste: song_paste_notes(state, editor.messages); break;
    case ToolAction::Level: level_from_roll(state, editor.messages); break;
    case ToolAction::None: {
      const std::uint8_t track = std::min<std::uint8_t>(state.track, 15);
      state.roll.follow = frame.playing && state.follow;
      piano::RollInput input;
      input.playhead = frame.position;
      input.notes = frame.notes;
      input.id = "song_roll";
      input.bar_starts = frame.bar_lines.starts;
      input.total_ticks = frame.length;
      input.bar_ticks = frame.bar_lines.ticks_per_bar;
      input.snap = frame.snap;
      input.view = {state.view_gen, track};
      input.ppq = state.song->ppq;
      input.note_channel = track;
      if (auto edit = piano::show(state.roll, input)) apply_roll_edit(state, edit->label, std::move(edit->notes), editor.messages);
      song_audition(state, std::chrono::steady_clock::now());
      break;
    }
  }
  view::grey(kRollHint);
}

void song_quantize_ui(StyleEditor& editor) {
  SongState& state = editor.song;
  const bool selection = !state.roll.selection.empty();
  widgets::quantize_settings(state.quantize, "song_q_grid");
  quantize::PanelClicks clicks;
  ImGui::BeginDisabled(state.take.has_value());
  clicks.quantize_selection = view::button("Квантовать выделение", selection);
  ImGui::SameLine();
  clicks.quantize_all = ImGui::Button("Квантовать всю дорожку");
  ImGui::SameLine();
  view::grey("такты на нескольких дорожках — в «Операции с тактами»");
  ImGui::EndDisabled();
  run_song_quantize_panel(state, clicks, editor.messages);

  ImGui::Separator();
  clicks = {};
  clicks.preset = widgets::vel_level_settings(state.velocity);
  ImGui::BeginDisabled(state.take.has_value());
  clicks.level_selection = view::button("Выровнять выделение", selection);
  ImGui::SameLine();
  clicks.level_all = ImGui::Button("Выровнять всю дорожку");
  ImGui::EndDisabled();
  run_song_quantize_panel(state, clicks, editor.messages);
}

}  // namespace style_editor::song
