// The event list section: filters, header, the visible rows of the scroll area, the new-event row; the frame's row
// action applied after them.

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "editing/note_name.h"
#include "look/fonts.h"
#include "look/ranged.h"
#include "look/theme.h"
#include "song-editor/bar_ops.h"
#include "song-editor/event_list.h"
#include "song-editor/view/controls.h"
#include "song-editor/view/song_sections.h"

namespace style_editor::song {

namespace {

using namespace songedit;

// Both arrays are indexed by column, and the rows address the same columns by number through
// Cells::next, so a new or moved column has to change in all of these places.
constexpr std::array<float, 6> kWidths = {92, 70, 84, 180, 110, 60};
constexpr std::array<const char*, 6> kHeader = {"Такт:доля:тик", "Тик", "Тип", "Данные 1", "Данные 2", ""};
// Cells kCellHeight high, their texts kCellPadding from their frames' sides.
constexpr float kRowHeight = 22, kCellHeight = 18, kCellGap = 6, kCellPadding = 4;
const ImVec4 kOrange{250 / 255.0f, 170 / 255.0f, 60 / 255.0f, 1.0f};

// A note's velocity and length fields, each as wide as its text needs (a length up to five digits).
float field_width(const char* widest) { return ImGui::CalcTextSize(widest).x + 2 * kCellPadding; }
float velocity_width() { return field_width("vel 127"); }
float length_width() { return field_width("дл. 99999"); }

// A column's width: data 2 at least as wide as a note's two fields and the gap between cells.
float column_width(std::size_t column) {
  // Only column 4 depends on the font. With fields of 50 and 65, a spacing of 8 and a gap of 6 it
  // needs 129, which wins over the fixed 110. The gap is added because Cells::next takes it off
  // the item width again.
  if (column != 4) return kWidths[column];
  return std::max(kWidths[4], velocity_width() + ImGui::GetStyle().ItemSpacing.x + length_width() + kCellGap);
}

// The cells of a row, left to right: each starts at its column's left edge.
class Cells {
 public:
  // The left edge is read at construction, so the object must be made before the first item of the
  // row is drawn.
  Cells() : left_(ImGui::GetCursorPosX()) {}
  void next(std::size_t column) {
    // The start is the sum of the widths before it: column 2 begins at 92 + 70 = 162 from the left
    // edge. Column 0 skips SameLine, which would pull the cell up onto the previous row.
    float x = left_;
    for (std::size_t c = 0; c < column; ++c) x += column_width(c);
    if (column > 0) ImGui::SameLine(x);
    // This width holds for the next item only; a cell with several fields sets its own widths
    // again.
    ImGui::SetNextItemWidth(column_width(column) - kCellGap);
  }

 private:
  float left_;
};

// An integer drag value of a cell; true when changed.
bool drag(const char* id, int& value, int lo, int hi, const char* format = "%d") {
  return look::drag_int(id, value, 0.25f, lo, hi, format);
}

// The position cell: a button without a frame; the selected event's in bold orange. True when clicked.
bool position_cell(const std::string& text, bool selected) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Text, kOrange);
    ImGui::PushFont(look::font(ImGui::GetFontSize(), look::Face::Bold));
  }
  const bool clicked = ImGui::Button(text.c_str(), ImVec2(kWidths[0] - kCellGap, kCellHeight));
  // The pops mirror the pushes: font and text colour only for a selected row, then the button
  // colour and the border in any case.
  if (selected) {
    ImGui::PopFont();
    ImGui::PopStyleColor();
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return clicked;
}

// The checkboxes write directly into the state. The caller has already fetched this frame's rows,
// so a changed filter shows from the next frame on.
void filter_row(SongState& state, std::uint8_t track) {
  view::label(fmt::format("Дорожка {}", songedit::track_name(song_facts(state), track)));
  ImGui::SameLine();
  view::label("показать:");
  for (const auto& [text, flag] : std::array<std::pair<const char*, bool*>, 5>{
           {{"ноты", &state.ev_show_notes}, {"CC", &state.ev_show_cc}, {"Pitch Bend", &state.ev_show_bend},
            {"Program", &state.ev_show_program}, {"Aftertouch", &state.ev_show_aftertouch}}}) {
    ImGui::SameLine();
    ImGui::Checkbox(text, flag);
  }
}

// Advances by the same column_width as Cells::next, so the titles stand over their cells.
void header() {
  const float left = ImGui::GetCursorPosX();
  float x = left;
  for (std::size_t c = 0; c < kHeader.size(); ++c) {
    if (c > 0) ImGui::SameLine(x);
    ImGui::PushStyleColor(ImGuiCol_Text, view::kGrey);
    ImGui::TextUnformatted(kHeader[c]);
    ImGui::PopStyleColor();
    x += column_width(c);
  }
}

// Nothing here changes the note itself. Each edit copies the note, changes one field and stores
// the whole copy in the action together with the row's index and a label. There is one action per
// frame, so a later widget would replace an earlier one.
void note_row(const SongFacts& facts, const NoteRow& row, std::optional<RowAction>& action) {
  using sty_format::edit::Note;
  const Note& note = row.note;
  Cells cells;
  cells.next(0);
  if (position_cell(event_position_text(facts, note.tick), false)) action = ShowInRoll{note.tick, note.key, note.channel};
  view::hover("Показать в пианоролле и выделить");
  cells.next(1);
  view::grey(fmt::format("{}", note.tick));
  cells.next(2);
  view::label("Нота");
  cells.next(3);
  const auto key_step = [&](const char* label, int step, const char* hint) {
    // When stepped_key finds no key for the step, the click has no effect.
    if (ImGui::SmallButton(label))
      if (const auto key = stepped_key(note.key, step)) {
        Note changed = note;
        changed.key = *key;
        action = EditNote{row.index, changed, "высота ноты"};
      }
    view::hover(hint);
  };
  key_step("−", -1, "На полутон ниже");
  ImGui::SameLine();
  view::label(note_key_label(note.key));
  ImGui::SameLine();
  key_step("+", 1, "На полутон выше");
  cells.next(4);
  // The drag works on an int; its range of 1 to 127 fits back into a byte. Zero is left out, as a
  // MIDI note-on with velocity 0 means note-off.
  int velocity = note.vel;
  ImGui::SetNextItemWidth(velocity_width());
  if (drag("##vel", velocity, 1, 127, "vel %d")) {
    Note changed = note;
    changed.vel = std::uint8_t(velocity);
    action = EditNote{row.index, changed, "velocity"};
  }
  ImGui::SameLine();
  // The limit is applied in 64 bits before the cast, since a very long note would not fit an int.
  // Such a note is shown as 1,000,000, and its stored length stays as it is until the field is
  // dragged.
  int length = int(std::min<std::uint64_t>(note.len, 1'000'000));
  ImGui::SetNextItemWidth(length_width());
  if (drag("##len", length, 1, 1'000'000, "дл. %d")) {
    Note changed = note;
    changed.len = std::uint64_t(length);
    action = EditNote{row.index, changed, "длина нот"};
  }
  view::hover("Длина в тиках");
  cells.next(5);
  if (ImGui::SmallButton("×")) action = DeleteNote{row.index};
  view::hover("Удалить");
}

void event_row(SongState& state, const EventRow& row, std::optional<RowAction>& action) {
  const SongFacts& facts = song_facts(state);
  // The low four bits hold the channel and are dropped: 0xB3 becomes 0xB0, a controller on any
  // channel.
  const std::uint8_t type = row.status & 0xF0;
  // For edits of the data bytes: status, id and tick stay those of the row. The tick field below
  // does the reverse and keeps the data.
  const auto edited = [&](std::uint8_t data1, std::uint8_t data2, const char* label) {
    action = EditEvent{row.status, data1, data2, row.id, row.tick, label};
  };
  Cells cells;
  cells.next(0);
  if (position_cell(event_position_text(facts, row.tick), state.event_sel == row.id)) action = LocateEvent{row.tick, row.id};
  view::hover("Перейти сюда");
  cells.next(1);
  // The field holds 32 bits, so a later tick is shown at the largest value it can take.
  auto tick = std::uint32_t(std::min<std::uint64_t>(row.tick, std::numeric_limits<std::uint32_t>::max()));
  if (look::drag_u32("##tick", tick, 0.25f, 0, std::numeric_limits<std::uint32_t>::max()))
    action = EditEvent{row.status, row.data1, row.data2, row.id, tick, "время события"};
  view::hover("Время в тиках");
  cells.next(2);
  view::label(event_type_name(row.status));
  cells.next(3);
  int data1 = row.data1, data2 = row.data2;
  switch (type) {
    case 0xA0:
      // Narrower than the cell, to leave room for the key name beside it.
      ImGui::SetNextItemWidth(50.0f);
      if (drag("##d1", data1, 0, 127)) edited(std::uint8_t(data1), row.data2, "aftertouch");
      ImGui::SameLine();
      view::label(note_name(row.data1));
      cells.next(4);
      if (drag("##d2", data2, 0, 127)) edited(row.data1, std::uint8_t(data2), "aftertouch");
      break;
    case 0xB0:
      ImGui::SetNextItemWidth(50.0f);
      if (drag("##d1", data1, 0, 127)) edited(std::uint8_t(data1), row.data2, "номер контроллера");
      ImGui::SameLine();
      view::label(cc_label(row.status, row.data1));
      cells.next(4);
      if (drag("##d2", data2, 0, 127)) edited(row.data1, std::uint8_t(data2), "значение контроллера");
      break;
    // Programs are stored as 0–127 and shown as 1–128, so stored 0 reads as 1 and an entered 128
    // goes back as 127. The message has a single data byte, hence the 0 for the second.
    case 0xC0: {
      int program = row.data1 + 1;
      if (drag("##d1", program, 1, 128)) edited(std::uint8_t(program - 1), 0, "программа");
      view::hover("Номер программы 1–128");
      break;
    }
    case 0xD0:
      if (drag("##d1", data1, 0, 127)) edited(std::uint8_t(data1), 0, "aftertouch");
      break;
    // Any type not listed above is treated as pitch bend: the two 7-bit data bytes form one value
    // with its middle at 0. In MIDI that middle is LSB 0, MSB 64.
    default: {
      int bend = bend_value(row.data1, row.data2);
      if (drag("##d1", bend, -8192, 8191)) {
        const auto [lsb, msb] = bend_data(bend);
        edited(lsb, msb, "pitch bend");
      }
      view::hover("−8192…+8191, 0 — середина");
      break;
    }
  }
  cells.next(5);
  if (ImGui::SmallButton("×")) action = DeleteEvent{row.id};
  view::hover("Удалить");
}

void new_event_row(SongState& state, std::optional<RowAction>& action) {
  view::label("Новое событие:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110.0f);
  if (ImGui::BeginCombo("##ev_new_kind", event_type_name(state.ev_new_kind).c_str())) {
    for (const std::uint8_t kind : NEW_EVENT_KINDS)
      if (ImGui::Selectable(event_type_name(kind).c_str(), kind == state.ev_new_kind)) state.ev_new_kind = kind;
    ImGui::EndCombo();
  }
  // The controller number is asked for only when the new event is a controller; it stays in the
  // state while other kinds are chosen.
  if (state.ev_new_kind == 0xB0) {
    ImGui::SameLine();
    view::label("CC");
    ImGui::SameLine();
    int controller = state.ev_new_cc;
    ImGui::SetNextItemWidth(50.0f);
    if (drag("##ev_new_cc", controller, 0, 127)) state.ev_new_cc = std::uint8_t(controller);
    ImGui::SameLine();
    view::label(cc_name(state.ev_new_cc));
  }
  ImGui::SameLine();
  if (ImGui::Button(add_button_text(state).c_str())) action = new_event(state);
  view::hover("В позицию песни (поставьте её ползунком, ⏮ или щелчком по строке списка); значение — затем в строке");
}

}  // namespace

// Widgets in the rows and in the new-event row only fill one optional action, which is applied at
// the very end, because the frame is held by reference and its rows must stay valid while they are
// drawn. During a take the rows and the new-event row are disabled, while the filters still work.
void song_events_ui(StyleEditor& editor) {
  SongState& state = editor.song;
  if (!state.song) return;
  const EventListFrame& frame = event_list_rows(state);
  filter_row(state, frame.track);
  header();
  if (frame.rows.empty()) view::grey("Событий нет (или они скрыты фильтром)");

  std::optional<RowAction> action;
  ImGui::BeginDisabled(state.take.has_value());
  // The distance from one row to the next, as the clipper needs it: with a spacing of 4 it is 26,
  // so the 260 limit shows ten rows.
  const float line = kRowHeight + ImGui::GetStyle().ItemSpacing.y;
  const float height = std::min(260.0f, line * float(frame.rows.size()));
  // With no rows the height is 0, which ImGui would read as "use the remaining space", so the
  // child is left out altogether.
  if (height > 0 && ImGui::BeginChild(fmt::format("song_ev_list{}", frame.track).c_str(), ImVec2(0.0f, height))) {
    // Cells kCellHeight high: the frame padding fits the body text into them.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(kCellPadding, std::max(0.0f, (kCellHeight - ImGui::GetFontSize()) / 2)));
    ImGuiListClipper clipper;
    clipper.Begin(int(frame.rows.size()), line);
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const float top = ImGui::GetCursorPosY();
        const Row& row = frame.rows[std::size_t(i)];
        if (const auto* note = std::get_if<NoteRow>(&row)) {
          // Notes are known by index and events by their id; the "note" prefix keeps the two kinds
          // of id from meeting.
          ImGui::PushID(fmt::format("note{}", note->index).c_str());
          note_row(song_facts(state), *note, action);
        } else {
          const auto& event = std::get<EventRow>(row);
          ImGui::PushID(fmt::format("{}.{}", event.id.home, event.id.seq).c_str());
          event_row(state, event, action);
        }
        ImGui::PopID();
        // Sets the end of the row whatever height its cells took, and the empty item after it adds
        // the line spacing. Together they give exactly the distance promised to the clipper;
        // otherwise the rows would drift while scrolling.
        ImGui::SetCursorPosY(top + kRowHeight);
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
      }
    ImGui::PopStyleVar();
  }
  // EndChild is due even when BeginChild returned false, so this tests the height and not that
  // result.
  if (height > 0) ImGui::EndChild();
  new_event_row(state, action);
  ImGui::EndDisabled();
  if (action) apply_row_action(state, frame, *action);
}

}  // namespace style_editor::song
