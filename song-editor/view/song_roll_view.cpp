// The piano roll section: the tool bar, the roll and the hint line; and the quantize and velocity section.

#include <array>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "editing/view/piano_roll.h"
#include "editing/view/quantize_rows.h"
#include "look/ranged.h"
#include "look/text_items.h"
#include "song-editor/bar_ops.h"
#include "song-editor/song_quantize.h"
#include "song-editor/song_roll.h"
#include "song-editor/view/controls.h"
#include "song-editor/view/row_widths.h"
#include "song-editor/view/song_sections.h"

namespace style_editor::song {

namespace {

constexpr const char* kRollHint =
    "Клик — нота (звучит), клик по клавише слева — звук, перетаскивание — сдвиг, правый край — длина, рамка — "
    "выделение, Ctrl+клик — добавить к выделению, правый клик — удалить; velocity — столбики внизу. Ctrl + колесо — "
    "масштаб, колесо — вверх/вниз, Shift + колесо — вдоль песни.";

// What the tool bar asked for that replaces the roll in this frame.
enum class ToolAction { None, Delete, Paste, Level };

using style_editor::view::WrapRow;

// Each width is used twice, to measure the item for the row and then to draw it. Both must be the
// same, or a row would wrap too early or run past the edge.
constexpr float kTrackWidth = 160.0f, kGridWidth = 70.0f, kZoomWidth = 110.0f, kHeightWidth = 110.0f, kKeysWidth = 80.0f;

// The label and its combo are measured as one piece before either is drawn, so they wrap to the
// next line together. The choice is written straight to state.track.
void track_combo(WrapRow& row, SongState& state) {
  row.next(widths::labelled("Дорожка", kTrackWidth));
  view::label("Дорожка");
  ImGui::SameLine();
  const SongFacts& facts = song_facts(state);
  ImGui::SetNextItemWidth(kTrackWidth);
  // The name shown is looked up for track 15 at most, whatever state.track holds.
  if (look::begin_text_combo("##song_roll_track", songedit::track_name(facts, std::min<std::uint8_t>(state.track, 15)))) {
    for (std::uint8_t track = 0; track < 16; ++track) {
      // All 16 entries use the label "##track", so the pushed track number is what gives each its
      // own id.
      ImGui::PushID(track);
      if (look::text_selectable("##track", songedit::track_name(facts, track), track == state.track)) state.track = track;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

// Works on the settings passed in, which are the same state.quantize that the quantize section
// edits, so a grid chosen in either place holds for both.
void grid_combo(WrapRow& row, quantize::Quantize& settings) {
  widths::separated(row, widths::labelled("Сетка", kGridWidth));
  view::label("Сетка");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kGridWidth);
  // The label goes through a std::string because BeginCombo needs a null-terminated text; the
  // temporary lives until the call returns.
  if (ImGui::BeginCombo("##song_roll_grid", std::string(quantize::label(settings.grid)).c_str())) {
    for (const quantize::Grid grid : quantize::kGrids)
      if (ImGui::Selectable(std::string(quantize::label(grid)).c_str(), grid == settings.grid)) settings.grid = grid;
    ImGui::EndCombo();
  }
  view::hover("Шаг новых нот и привязки при перетаскивании; та же сетка — у квантизации");
}

// A label and its slider, kept together.
void labelled_slider(WrapRow& row, const char* label, const char* id, float width, float& value, float lo, float hi) {
  row.next(widths::labelled(label, width));
  view::label(label);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  look::slider_float(id, value, lo, hi, "%.0f");
}

// The row has to be asked before the button is drawn, since whether it stays on the line is
// decided from the measured width.
bool small_button(WrapRow& row, const char* label) {
  row.next(widths::button(label));
  return ImGui::SmallButton(label);
}

// These controls write directly into state.roll and state.follow. They are drawn before
// piano::show, so a new zoom or height is already there when the roll is drawn in the same frame.
void view_controls(WrapRow& row, SongState& state, const RollFrame& frame) {
  piano::PianoRoll& roll = state.roll;
  labelled_slider(row, "Масштаб", "##song_roll_zoom", kZoomWidth, roll.px_per_quarter, piano::MIN_PX_PER_QUARTER,
                  piano::MAX_PX_PER_QUARTER);
  view::hover("Пикселей на четверть; ещё — Ctrl + колесо над пианороллом");
  if (small_button(row, "вся песня")) {
    // The zoom changes only when whole_song_zoom returns one; the roll is sent back to the start
    // in both cases.
    if (const auto zoom = whole_song_zoom(roll, frame.length, state.song->ppq)) roll.px_per_quarter = *zoom;
    roll.scroll_to = 0.0;
  }
  view::hover("Масштаб, при котором видна вся песня");
  if (small_button(row, "к позиции")) roll.scroll_to = position_scroll(frame.position, state.song->ppq);
  view::hover("Показать место, где стоит песня");
  labelled_slider(row, "Высота", "##song_roll_height", kHeightWidth, roll.height, piano::MIN_HEIGHT, piano::MAX_HEIGHT);
  view::hover("Высота пианоролла; ещё — потянуть за нижний край");
  labelled_slider(row, "Клавиши", "##song_roll_keys", kKeysWidth, roll.key_height, piano::MIN_KEY_HEIGHT,
                  piano::MAX_KEY_HEIGHT);
  view::hover("Высота одной клавиши (масштаб по вертикали)");
  // Worked out after the height slider, so the button's label and target follow a height dragged
  // in this very frame. The display's height is the measure for the large size.
  const HeightToggle toggle = height_toggle(roll.height, ImGui::GetIO().DisplaySize.y);
  if (small_button(row, toggle.label)) roll.height = toggle.height;
  view::hover("Пианоролл почти на весь экран / обратно");
  row.next(widths::checkbox("следовать"));
  ImGui::Checkbox("следовать", &state.follow);
  view::hover("При воспроизведении пианоролл листается за позицией");
}

// A button of the row, drawn disabled unless enabled.
bool row_button(WrapRow& row, const char* label, bool enabled) {
  row.next(widths::button(label));
  return view::button(label, enabled);
}

// Selecting and copying happen right here. Deleting, pasting and levelling are only returned,
// because they run in place of the roll and the caller has to know before it draws it.
ToolAction edit_buttons(WrapRow& row, SongState& state, const RollFrame& frame) {
  const RollButtons enabled = roll_buttons(state, frame);
  ToolAction action = ToolAction::None;
  constexpr const char* kSelectAll = "Выделить всё";
  widths::separated(row, widths::button(kSelectAll));
  if (view::button(kSelectAll, enabled.select_all)) select_all_notes(state);
  view::hover("Ctrl+A");
  // The part from "##" on is not drawn but counts towards the id. The width helpers leave it out
  // as well, so the measured width is that of the visible word.
  if (row_button(row, "Удалить##song_roll", enabled.remove)) action = ToolAction::Delete;
  view::hover("Delete; одну ноту — правый щелчок");
  if (row_button(row, "Копировать##song_roll", enabled.copy)) copy_selected_notes(state);
  view::hover("Ctrl+C: выделенные ноты в буфер");
  const std::string paste = fmt::format("Вставить ({})##song_roll", state.clipboard.size());
  if (row_button(row, paste.c_str(), enabled.paste)) action = ToolAction::Paste;
  view::hover("Ctrl+V: в эту дорожку, с такта, где стоит песня (первый такт скопированного → такт позиции)");
  if (row_button(row, "Выровнять velocity", enabled.level)) action = ToolAction::Level;
  view::hover(level_tooltip(state));
  return action;
}

}  // namespace

void song_roll_ui(StyleEditor& editor) {
  SongState& state = editor.song;
  // Everything below needs a song: the zoom and the roll both read its ppq.
  if (!state.song) return;
  // Set in every frame in which this body runs with a song. A collapsed section does not call the
  // function, so nothing is set here then.
  state.roll_shown = true;
  // Taken once, before the tool bar; the note count, the buttons and the roll all work from it.
  const RollFrame frame = roll_frame(state);

  // The tool bar: one row that wraps where the tab is narrow.
  WrapRow row;
  track_combo(row, state);
  const std::string count = fmt::format("нот {}", frame.notes.size());
  row.next(widths::text(count.c_str()));
  view::grey(count);
  grid_combo(row, state.quantize);
  view_controls(row, state, frame);
  const ToolAction action = edit_buttons(row, state, frame);

  // frame.notes was gathered before the action. After a delete, paste or level it no longer
  // matches the song, and an edit made on it could bring the old notes back. So the roll is left
  // out for that one frame, and the next frame gathers the notes anew.
  switch (action) {
    case ToolAction::Delete: song_delete_selected(state); break;
    case ToolAction::Paste: song_paste_notes(state, editor.messages); break;
    case ToolAction::Level: level_from_roll(state, editor.messages); break;
    case ToolAction::None: {
      const std::uint8_t track = std::min<std::uint8_t>(state.track, 15);
      // The roll follows only while the song plays; state.follow keeps the user's choice when it
      // stops.
      state.roll.follow = frame.playing && state.follow;
      piano::RollInput input;
      input.playhead = frame.position;
      input.notes = frame.notes;
      input.id = "song_roll";
      input.bar_starts = frame.bar_lines.starts;
      input.total_ticks = frame.length;
      input.bar_ticks = frame.bar_lines.ticks_per_bar;
      input.snap = frame.snap;
      // The view's key joins the generation and the track, so switching to another track gives a
      // different key.
      input.view = {state.view_gen, track};
      input.ppq = state.song->ppq;
      input.note_channel = track;
      // A result comes back only in a frame with an edit. Its notes are moved into apply_roll_edit
      // together with the label that names the edit.
      if (auto edit = piano::show(state.roll, input)) apply_roll_edit(state, edit->label, std::move(edit->notes), editor.messages);
      // Runs after the roll, so it sees what the roll left in the state in this frame. The steady
      // clock does not jump when the system time is set.
      song_audition(state, std::chrono::steady_clock::now());
      break;
    }
  }
  // A wrap position of 0 wraps the hint at the edge of the window's content.
  ImGui::PushTextWrapPos(0.0f);
  view::grey(kRollHint);
  ImGui::PopTextWrapPos();
}

// Two panels, one for quantizing and one for velocity, share run_song_quantize_panel: each fills a
// PanelClicks and passes it on. Their settings stay editable while a take is there, and only the
// buttons that act on notes are greyed.
void song_quantize_ui(StyleEditor& editor) {
  SongState& state = editor.song;
  const bool selection = !state.roll.selection.empty();
  widgets::quantize_settings(state.quantize, "song_q_grid");
  quantize::PanelClicks clicks;
  ImGui::BeginDisabled(state.take.has_value());
  // Greyed for either of two reasons: no selection, or a take through the BeginDisabled around it.
  clicks.quantize_selection = view::button("Квантовать выделение", selection);
  ImGui::SameLine();
  clicks.quantize_all = ImGui::Button("Квантовать всю дорожку");
  ImGui::SameLine();
  view::grey("такты на нескольких дорожках — в «Операции с тактами»");
  ImGui::EndDisabled();
  run_song_quantize_panel(state, clicks, editor.messages);

  ImGui::Separator();
  // Cleared so that a quantize click handled by the first call is not carried out again by the
  // second.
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
