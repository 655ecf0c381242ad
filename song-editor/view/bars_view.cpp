// The bar operations section: range, tracks, edit, paste and transform rows; the operation asked for runs after them.

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "look/ranged.h"
#include "look/text_items.h"
#include "song-editor/bar_ops.h"
#include "song-editor/view/bar_field.h"
#include "song-editor/view/controls.h"
#include "song-editor/view/row_widths.h"
#include "song-editor/view/song_sections.h"

namespace style_editor::song {

namespace {

// Both fields write straight into bar_range and can leave the first bar after the last for a
// moment. keep_bar_order therefore runs after both of them and before the later rows read the
// range.
void range_row(SongState& state, std::uint64_t limit) {
  view::label("Такты с");
  ImGui::SameLine();
  bar_field("##bars_first", state.bar_range.first, 1, limit);
  ImGui::SameLine();
  view::label("по");
  ImGui::SameLine();
  bar_field("##bars_last", state.bar_range.second, 1, limit);
  keep_bar_order(state);
  ImGui::SameLine();
  if (ImGui::SmallButton("такт позиции")) bars_at_position(state);
  view::hover("Такт, где стоит песня");
  ImGui::SameLine();
  if (ImGui::SmallButton("вся песня##bars")) bars_whole_song(state);
  ImGui::SameLine();
  view::grey("(или протяните по полосе тактов у дорожки)");
}

// op_tracks is a 16-bit mask in which bit n stands for the track shown as n + 1: 0x0005 selects
// tracks 1 and 3. An empty mask is allowed here.
void tracks_row(SongState& state) {
  const SongFacts& facts = song_facts(state);
  view::label("Дорожки");
  for (int track = 0; track < 16; ++track) {
    // A negative spacing means ImGui's default gap, used after the label; the numbers themselves
    // stand 2 pixels apart.
    ImGui::SameLine(0.0f, track == 0 ? -1.0f : 2.0f);
    ImGui::PushID(track);
    // The shift binds tighter than the &, so this reads bit number track.
    const bool on = (state.op_tracks >> track & 1) != 0;
    // The XOR flips this track's bit and leaves the others: 0x0005 with a click on track 2 becomes
    // 0x0007.
    if (ImGui::Selectable(fmt::format("{}", track + 1).c_str(), on, 0, ImVec2(20.0f, 0.0f)))
      state.op_tracks = std::uint16_t(state.op_tracks ^ (1u << track));
    view::hover(songedit::track_name(facts, std::size_t(track)));
    ImGui::PopID();
  }
  ImGui::SameLine();
  if (ImGui::SmallButton("все")) state.op_tracks = 0xFFFF;
  ImGui::SameLine();
  // The limit of 15 keeps the bit inside the 16-bit mask; a larger shift would leave the mask
  // empty after the cast. Track index 3 gives 0x0008.
  if (ImGui::SmallButton("только редактируемая")) state.op_tracks = std::uint16_t(1u << std::min<std::uint8_t>(state.track, 15));
  ImGui::SameLine();
  if (ImGui::SmallButton("нет")) state.op_tracks = 0;
  ImGui::SameLine();
  ImGui::Checkbox("темп, размер, маркеры, аккорды", &state.op_global);
  view::hover("«Вставить пустые» и «Удалить такты» сдвигают и их (вся песня). Без флажка сдвигаются только выбранные "
              "дорожки");
}

// Reports the clicked operation instead of running it, so the state stays const and the remaining
// rows are still drawn from the same song. Whether a button can be clicked is asked of
// bar_op_enabled on each frame.
std::optional<BarOp> edit_row(const SongState& state, const BarSpan& span, const std::string& range) {
  std::optional<BarOp> op;
  if (view::button("Вставить пустые", bar_op_enabled(state, BarOp::Insert))) op = BarOp::Insert;
  view::hover(fmt::format("Перед тактом {} — столько пустых тактов, сколько выбрано ({}); дальше всё сдвигается",
                          state.bar_range.first, span.count));
  ImGui::SameLine();
  if (view::button("Удалить такты", bar_op_enabled(state, BarOp::Delete))) op = BarOp::Delete;
  view::hover(fmt::format("{}: удалить, следующие сдвигаются на их место", range));
  ImGui::SameLine();
  if (view::button("Очистить", bar_op_enabled(state, BarOp::Clear))) op = BarOp::Clear;
  view::hover(fmt::format("{}: убрать ноты и исполнительские контроллеры (педаль, колёса), такты остаются; голос и "
                          "микшер не трогаются",
                          range));
  ImGui::SameLine();
  // ImGui does not display the part after ## but counts it in the widget's id, which keeps this
  // button apart from others with the same caption.
  if (view::button("Копировать##bars", bar_op_enabled(state, BarOp::Copy))) op = BarOp::Copy;
  view::hover(fmt::format("{} выбранных дорожек — в буфер тактов (ноты, педаль, колёса; без голоса и микшера)", range));
  return op;
}

// Returns early without a copied clip, so every later use of *state.bar_clip in this function has
// a value behind it. The other controls edit the paste settings in place; only the last button
// yields an operation.
std::optional<BarOp> paste_row(SongState& state, std::uint64_t limit) {
  if (!state.bar_clip) {
    view::grey("Буфер тактов пуст: «Копировать» выбранные такты и дорожки");
    return std::nullopt;
  }
  const SongFacts& facts = song_facts(state);
  // One row that wraps where the tab is narrow, each label with its control.
  style_editor::view::WrapRow row;
  const std::string clip = clip_text(*state.bar_clip);
  // Each next() gets the width of the coming group before it is drawn, so that the group can move
  // to a new line whole. The width given must match what is drawn after it: a control added to a
  // group has to be added to its sum as well.
  row.next(widths::text(clip.c_str()));
  ImGui::AlignTextToFramePadding();
  // The text goes through "%s" because TextColored takes a format string, and a percent sign in
  // the clip's text would otherwise be read as a format.
  ImGui::TextColored(ImVec4(250 / 255.0f, 170 / 255.0f, 60 / 255.0f, 1.0f), "%s", clip.c_str());
  row.next(widths::beside(widths::labelled("→ в такт", kBarFieldWidth) + widths::button("позиции"), 2));
  view::label("→ в такт");
  ImGui::SameLine();
  bar_field("##paste_bar", state.paste_bar, 1, limit);
  ImGui::SameLine();
  if (ImGui::SmallButton("позиции")) paste_at_position(state);
  // One constant serves both the wrap measurement and SetNextItemWidth, so the two cannot drift
  // apart.
  constexpr float kTimesWidth = 50.0f;
  row.next(widths::labelled("×", kTimesWidth));
  view::label("×");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kTimesWidth);
  look::drag_u32("##paste_times", state.paste_times, 0.25f, 1, 64);
  view::hover("Сколько раз подряд");
  struct Mode {
    const char* label;
    songedit::PasteMode mode;
    const char* hover;
  };
  for (const Mode& m : {Mode{"заменить", songedit::PasteMode::Replace, "Что было на этих тактах дорожек копии — убирается"},
                        Mode{"смешать", songedit::PasteMode::Mix, "Добавить к тому, что есть"},
                        Mode{"раздвинуть", songedit::PasteMode::Spread,
                             "Вставить пустые такты и в них — копию; дальше всё сдвигается (дорожки копии, с флажком — и "
                             "темп/маркеры)"}}) {
    row.next(widths::checkbox(m.label));
    // Each button compares the stored mode with its own, so choosing one clears the look of the
    // others without further state.
    if (ImGui::RadioButton(m.label, state.paste_mode == m.mode)) state.paste_mode = m.mode;
    view::hover(m.hover);
  }
  // A target track can be chosen only for a copy with a single part; with several parts one target
  // would not say where each of them goes.
  if (state.bar_clip->bars.parts.size() == 1) {
    constexpr float kTargetWidth = 140.0f;
    row.next(widths::labelled("в дорожку", kTargetWidth));
    view::label("в дорожку");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kTargetWidth);
    if (look::begin_text_combo("##paste_into", paste_target_text(facts, state.paste_into))) {
      // An empty paste_into stands for the track the copy came from, so this entry clears the
      // value instead of storing a number.
      if (ImGui::Selectable("ту же", !state.paste_into)) state.paste_into.reset();
      for (std::uint8_t track = 0; track < 16; ++track) {
        ImGui::PushID(track);
        // The id "##track" is the same for all sixteen entries; the PushID around it makes them
        // distinct, even when two tracks have equal names.
        if (look::text_selectable("##track", songedit::track_name(facts, track), state.paste_into == track))
          state.paste_into = track;
        ImGui::PopID();
      }
      // ImGui requires EndCombo only when the combo is open, so it stays inside the if.
      ImGui::EndCombo();
    }
  }
  row.next(widths::button("Вставить##bars"));
  return ImGui::Button("Вставить##bars") ? std::optional(BarOp::Paste) : std::nullopt;
}

// The amounts are stored in the state as they are edited, and the buttons only name the operation,
// which finds its numbers there later.
std::optional<BarOp> transform_row(SongState& state) {
  std::optional<BarOp> op;
  view::label("Транспонировать");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  // The field edits a local int, and the state is written only when the field reports a change.
  int semitones = state.bar_semitones;
  if (look::drag_int("##bar_semitones", semitones, 0.25f, -48, 48, "%d пт")) state.bar_semitones = semitones;
  ImGui::SameLine();
  // The suffixes ##transpose and ##velocity give the two buttons with the same caption different
  // ids; without them ImGui would see one id twice.
  if (view::button("Применить##transpose", bar_op_enabled(state, BarOp::Transpose))) op = BarOp::Transpose;
  view::hover("Ноты, начинающиеся в выбранных тактах выбранных дорожек (проверьте, что ударные не выбраны)");
  view::row_separator();
  view::label("Velocity ×");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  look::drag_u32("##bar_vel_scale", state.bar_vel_scale, 0.25f, 0, 400, "%u %%");
  ImGui::SameLine();
  view::label("+");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(60.0f);
  int add = state.bar_vel_add;
  if (look::drag_int("##bar_vel_add", add, 0.25f, -127, 127)) state.bar_vel_add = add;
  ImGui::SameLine();
  if (view::button("Применить##velocity", bar_op_enabled(state, BarOp::Velocity))) op = BarOp::Velocity;
  view::hover("velocity × % + число, в пределах 1–127");
  view::row_separator();
  // The caption is built on each frame from the current grid, and the string is named because the
  // button takes a plain character pointer.
  const std::string quantize = fmt::format("Квантовать ({})", quantize::label(state.quantize.grid));
  if (view::button(quantize.c_str(), bar_op_enabled(state, BarOp::Quantize))) op = BarOp::Quantize;
  view::hover("Ноты выбранных тактов и дорожек — с настройками «Квантизация и velocity»");
  return op;
}

}  // namespace

// Draws the rows in order and carries at most one operation out of them. The rows hold references
// into the song's facts and the clip while they draw, so the song is changed only once they have
// returned.
void song_bars_ui(StyleEditor& editor) {
  SongState& state = editor.song;
  if (!state.song) return;
  // One limit, taken once per frame, bounds the range fields and the paste field alike.
  const std::uint64_t limit = bar_field_limit(song_facts(state));
  // While a take exists all rows are shown but cannot be used. BeginDisabled is called in either
  // case, with the condition as its argument, so that it pairs with the EndDisabled below.
  ImGui::BeginDisabled(state.take.has_value());
  range_row(state, limit);
  tracks_row(state);
  // Computed after range_row, so the tooltips describe the range as edited in this same frame.
  const BarSpan span = bar_span(song_facts(state).bars, state.bar_range);
  std::optional<BarOp> op = edit_row(state, span, range_text(state.bar_range));
  // A row without a click returns nothing and leaves the earlier choice alone; if two rows did
  // report one, the later would win.
  if (const auto paste = paste_row(state, limit)) op = paste;
  if (const auto transform = transform_row(state)) op = transform;
  ImGui::EndDisabled();
  if (op) run_bar_op(state, *op, editor.messages);
}

}  // namespace style_editor::song
