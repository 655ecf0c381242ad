/*
 * Draws the step recording panel as one wrapping row of controls, followed by the shared step
 * controls, and passes what the user picks to the setters. Setters that may move the cursor, the
 * cursor buttons and the arrow moves all write into one optional tick, which is applied once at
 * the end of the frame; a later writer replaces an earlier one. The recording session and the song
 * are both optional, so each part that reads them checks first.
 */
#include "song-editor/view/step_view.h"

#include <cfloat>
#include <optional>
#include <string>

#include <imgui.h>

#include "editing/view/step_panel.h"
#include "look/draw.h"
#include "look/fonts.h"
#include "look/text_items.h"
#include "song-editor/step_panel.h"
#include "song-editor/view/panel_colours.h"
#include "song-editor/view/routes_view.h"
#include "song-editor/view/row_widths.h"

namespace style_editor::song {

namespace {

using style_editor::view::label;

constexpr float kSectionWidth = 100.0f;
constexpr float kCursorSize = 18.0f;
constexpr const char* kToSong = "← позиция песни";

constexpr const char* kToggleHover =
    "Пошаговая запись (Step Record): песня стоит, клавиша или аккорд (все клавиши, нажатые до отпускания последней) "
    "встают на курсор выбранной длины, курсор сдвигается. Клавиши звучат как обычно. Вся цепочка шагов — один шаг "
    "отмены";
constexpr const char* kChordsHover =
    "Chord Step: сыгранный аккорд встаёт в аккордовую дорожку на курсор (длина шага — сколько он звучит), курсор "
    "сдвигается; аккомпанемент 9–16 пересчитывается из стиля до курсора. «Пауза» и «Лига» продлевают аккорд, "
    "«← Удалить» убирает последний. Аккорд читается аппликатурой левой руки (вкладка «Стили»)";

// The width passed to the row covers the label and the combo together, so the two are placed as
// one piece.
void section_combo(StyleEditor& editor, view::WrapRow& row) {
  row.next(widths::labelled("секция", kSectionWidth));
  label("секция");
  ImGui::SetNextItemWidth(kSectionWidth);
  const std::string shown = step_section_shown(editor.settings.song);
  if (!look::begin_text_combo("##song_step_section", shown, ImGuiComboFlags_HeightLarge)) return;
  const auto choices = step_section_choices(editor);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // The first choice is stored as an empty string, not as its shown text; the others are stored
    // as shown.
    const std::string value = i == 0 ? std::string() : choices[i];
    // Every entry uses the same "##section" id, so the index keeps them apart.
    ImGui::PushID(int(i));
    // Picking the section already set does nothing, so the setter runs only on a real change.
    if (look::text_selectable("##section", choices[i], value == editor.settings.song.step_section) &&
        value != editor.settings.song.step_section)
      set_step_section(editor, value);
    ImGui::PopID();
  }
  // Reached only when the combo is open; the early return above must skip it, since ImGui wants
  // EndCombo only after a successful begin.
  ImGui::EndCombo();
}

// A button with its target tick already worked out, so a click only has to copy it.
struct CursorButton {
  const char* label;
  const char* hover;
  std::uint64_t tick;
};

// The cursor and its buttons, kept together on a line; a button asks for a cursor tick.
void cursor_row(SongState& state, std::uint64_t length, view::WrapRow& row,
                std::optional<std::uint64_t>& request) {
  const SongFacts& facts = song_facts(state);
  // Needs a running session: the caller checks both the session and the song before calling.
  const std::uint64_t cursor = state.step->recorder.cursor;
  const std::string shown = cursor_text(facts, cursor);
  const CursorButton buttons[] = {
      {"|◀", "В начало такта (или предыдущего)", cursor_bar_back(facts, cursor)},
      {"◀", "Назад на длину шага (←)", cursor_step_back(cursor, length)},
      {"▶", "Вперёд на длину шага (→)", cursor_step_forward(cursor, length)},
      {"▶|", "В начало следующего такта", cursor_next_bar(facts, cursor)},
  };
  // Measured in the font size the cursor is drawn with below, because the whole group's width must
  // be known before its first item is placed.
  float width = widths::labelled("курсор", look::font(kCursorSize)->CalcTextSizeA(kCursorSize, FLT_MAX, 0.0f,
                                                                                  shown.c_str()).x);
  for (const CursorButton& button : buttons) width += widths::button(button.label);
  width = widths::beside(width + widths::button(kToSong), 6);
  // Behind a separator beside the panel's first controls, or alone at the start of the next line.
  widths::separated(row, width);
  label("курсор");
  look::text(shown, kCursorSize, colour::cursor);
  look::hover_text("Такт : доля : тик");
  for (const CursorButton& button : buttons) {
    ImGui::SameLine();
    if (ImGui::Button(button.label)) request = button.tick;
    look::hover_text(button.hover);
  }
  ImGui::SameLine();
  if (ImGui::SmallButton(kToSong)) request = cursor_at_song(state);
  look::hover_text("Курсор — в начало такта, где стоит песня");
}

}  // namespace

void song_step_ui(StyleEditor& editor) {
  SongState& state = editor.song;
  SongSettings& settings = editor.settings.song;
  editor.song_step_shown = true;
  const std::uint64_t length = step_length(state.song ? &*state.song : nullptr, settings.step);
  std::optional<std::uint64_t> request;

  ImGui::PushID("song-step");
  view::WrapRow row;
  row.next(0.0f);
  // A click can start or end the session in the middle of the frame, so the code below tests
  // state.step afresh instead of keeping an earlier answer.
  if (stepui::step_toggle(state.step.has_value(), step_toggle_enabled(state), kToggleHover)) step_toggle_click(editor);
  row.next(widths::labelled("дорожка", TRACK_COMBO_WIDTH));
  label("дорожка");
  // The combo edits a copy, so the setting changes through set_step_track, which can also fill the
  // cursor request.
  std::uint8_t track = settings.step.track;
  if (track_combo("song_step_track", track)) set_step_track(editor, track, request);
  row.next(widths::button("= правая рука"));
  if (ImGui::SmallButton("= правая рука")) step_track_to_right_hand(editor, request);
  look::hover_text("Дорожка правой руки (из настроек записи)");
  row.next(widths::checkbox("→ аккорды стиля"));
  bool chords = settings.step_chords;
  if (ImGui::Checkbox("→ аккорды стиля", &chords)) set_step_chords(editor, chords, request);
  look::hover_text(kChordsHover);
  if (settings.step_chords) section_combo(editor, row);
  if (state.step && state.song) cursor_row(state, length, row, request);

  // -1 stands for no slot being learned, also when there is no control.
  int learning = -1;
  if (state.control) {
    const auto slot = state.control->status().learning.load(std::memory_order_relaxed);
    if (slot != song_engine::SongStatus::NOT_LEARNING) learning = int(slot);
  }
  const SongFacts* facts = state.song ? &song_facts(state) : nullptr;
  const std::uint32_t ppq = state.song ? state.song->ppq : 480;
  // The formatter holds a pointer that is null without a song, and hands it on as it is.
  const auto result =
      stepui::step_controls_ui(settings.step, state.step ? &*state.step : nullptr, ppq, learning,
                               state.control.has_value(), [facts](std::uint64_t tick) { return step_tick_text(facts, tick); });
  ImGui::PopID();
  // Checked after the cursor buttons, so an arrow move replaces their request in the same frame.
  // Only the sign counts: 2 moves one step length forward, just as 1 does.
  if (state.step && result.cursor_move != 0) {
    const std::uint64_t cursor = state.step->recorder.cursor;
    request = result.cursor_move > 0 ? cursor_step_forward(cursor, length) : cursor_step_back(cursor, length);
  }
  editor.after_step_controls(result);
  apply_cursor_request(state, request);
}

}  // namespace style_editor::song
