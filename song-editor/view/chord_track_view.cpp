// The chord track section: style row, add row, strip, selected mark and list.

#include <algorithm>
#include <string>

#include <imgui.h>

#include "editing/view/paint.h"
#include "look/draw.h"
#include "look/fonts.h"
#include "look/ranged.h"
#include "look/theme.h"
#include "look/text_items.h"
#include "song-editor/chord_track.h"
#include "song-editor/view/controls.h"
#include "song-editor/view/row_widths.h"
#include "song-editor/view/song_sections.h"
#include "style-engine/chord.h"

namespace style_editor::song {

namespace {

namespace chord = style_engine::chord;

// The gestures named here are read in chord_strip as plain pointer facts and given their meaning
// by strip_pointer, so this text has to change along with that function.
constexpr const char* kStripHover =
    "Щелчок — выбрать; тянуть — сдвинуть (аккорд — по долям, секция — по тактам); двойной щелчок по пустому месту — "
    "добавить; правый щелчок или Delete — удалить; щелчок по номерам тактов — перейти";
// The size at which mark texts are measured. One measure serves both the hit areas and the painted
// shapes, so the two agree on how wide a mark is.
constexpr float kMarkTextSize = 13.0f;

float mark_text_width(std::string_view text) { return look::text_size(text, kMarkTextSize).x; }

piano::Colour colour_of(look::Rgba c) { return {c.r, c.g, c.b, c.a}; }

// The colours are filled in by position and share one type, so a swapped pair would still compile;
// the order must follow the fields of StripTheme.
StripTheme strip_theme() {
  namespace palette = look::palette;
  return {colour_of(palette::faint_background), colour_of(palette::outline), colour_of(palette::dim_text),
          colour_of(palette::text),             colour_of(palette::control_fill), colour_of(palette::accent)};
}

// A combo box of names with the chosen one shown; the chosen entry, when one was picked.
std::optional<std::string> name_combo(const char* id, const std::string& shown, const std::vector<std::string>& names) {
  std::optional<std::string> picked;
  ImGui::SetNextItemWidth(100.0f);
  if (look::begin_text_combo(id, shown)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Each entry has the same "##name" label, so the index is what keeps their ids apart.
      ImGui::PushID(int(i));
      // Picking the name already shown also counts as a pick: the caller then gets a value equal
      // to the one it had.
      if (look::text_selectable("##name", names[i], names[i] == shown)) picked = names[i];
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

// Each item's width goes to row.next before the item is drawn, so the row can decide where to
// wrap. The text measured must therefore be the text drawn, which is why the captions are shared
// constants or locals.
void style_row(StyleEditor& editor, const ChordFrame& frame) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, ImGui::GetStyle().ItemSpacing.y));
  style_editor::view::WrapRow row;
  constexpr const char* kNoStyle = "Стиль не загружен — аккомпанемент не пересчитывается";
  const auto style = style_label(editor);
  row.next(widths::text(style ? style->c_str() : kNoStyle));
  if (style) {
    view::label(*style);
  } else {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImVec4(220 / 255.0f, 160 / 255.0f, 60 / 255.0f, 1.0f), "%s", kNoStyle);
  }
  const std::string count = marks_count_text(frame);
  row.next(widths::text(count.c_str()));
  view::label(count);
  constexpr const char* kRerender = "Пересчитать аккомпанемент";
  row.next(widths::button(kRerender));
  if (view::button(kRerender, can_rerender(editor))) rerender_accompaniment(editor);
  view::hover("Дорожки 9–16 заново из стиля по секциям и аккордам: от первой метки до конца песни (ручные правки "
              "аккомпанемента там пропадут). Один шаг отмены");
  constexpr const char* kAuto = "пересчитывать сразу";
  row.next(widths::checkbox(kAuto));
  // The checkbox works on a copy, so the setting changes only through set_chord_auto, which also
  // gets the editor.
  bool chord_auto = editor.settings.song.chord_auto;
  if (ImGui::Checkbox(kAuto, &chord_auto)) set_chord_auto(editor, chord_auto);
  view::hover("После каждой правки аккордов и секций аккомпанемент пересчитывается (только такты, где он меняется)");
  constexpr float kZoomWidth = 120.0f;
  row.next(widths::labelled("масштаб", kZoomWidth));
  view::label("масштаб");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kZoomWidth);
  // The slider writes straight into the song state. The strip is drawn later in the same frame and
  // builds its geometry from this value, so a new zoom shows at once.
  look::slider_float("##chord_zoom", editor.song.chord_zoom, 30.0f, 240.0f, "%.0f");
  ImGui::PopStyleVar();
}

// The chord and section to add are kept in SongState, so a choice outlives the frame and can be
// added several times. Both add buttons are off while a take exists, but the choices themselves
// can still be changed.
void add_row(StyleEditor& editor, const ChordFrame& frame) {
  SongState& state = editor.song;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  chord_picker("chord_new", state.new_chord);
  ImGui::SameLine();
  if (view::button("+ Аккорд", !state.take)) add_chord_at_position(editor, frame);
  view::hover("В позицию песни (на ближайшую долю). Двойной щелчок по строке аккордов — туда же, где щёлкнули");
  view::row_separator();
  if (const auto name = name_combo("##chord_new_section", state.new_section, chord_section_names(editor))) state.new_section = *name;
  ImGui::SameLine();
  if (view::button("+ Секция", !state.take)) add_section_at_position(editor, frame);
  view::hover("С такта, где стоит песня. Двойной щелчок по строке секций — с того такта");
  ImGui::PopStyleVar();
}

}  // namespace

// Edits the mark in place through three combos and finds out whether it changed by comparing it
// with a copy taken at entry, so choosing the entry already in force returns false. The id salt
// keeps two pickers apart, as the add row and the selected mark can both show one in the same
// frame.
bool chord_picker(const char* id_salt, song_format::chords::ChordMark& chord) {
  const song_format::chords::ChordMark before = chord;
  ImGui::PushID(id_salt);
  ImGui::SetNextItemWidth(48.0f);
  if (ImGui::BeginCombo("##root", root_caption(chord).c_str())) {
    // The stored root is reduced to 0–11 for the comparison: a root of 14 would highlight entry 2.
    for (std::uint8_t root = 0; root < 12; ++root)
      if (ImGui::Selectable(std::string(chord::ROOT_NAMES[root]).c_str(), root == chord.root % 12)) chord = picked_root(chord, root);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90.0f);
  if (ImGui::BeginCombo("##type", type_caption(chord).c_str())) {
    // The loop includes CANCEL, which has its own caption here, so TYPE_NAMES is read only for
    // types below it.
    for (std::uint8_t type = 0; type <= chord::CANCEL; ++type) {
      const std::string name = type == chord::CANCEL ? "cancel (N.C.)" : std::string(chord::TYPE_NAMES[type]);
      if (ImGui::Selectable(name.c_str(), type == chord.type)) chord.type = type;
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  view::label("/");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(48.0f);
  if (ImGui::BeginCombo("##bass", bass_caption(chord).c_str())) {
    // A bass equal to the root, octaves aside, counts as no separate bass: root 0 with bass 12
    // gives 12 % 12 == 0. The first entry is then the highlighted one, and the test below keeps a
    // listed bass from being highlighted as well.
    const bool own = chord.bass % 12 == chord.root % 12;
    if (ImGui::Selectable("— (корень)", own)) chord = picked_bass(chord, std::nullopt);
    for (const std::uint8_t bass : bass_choices(chord))
      if (ImGui::Selectable(std::string(chord::ROOT_NAMES[bass]).c_str(), !own && bass == chord.bass % 12)) chord = picked_bass(chord, bass);
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return chord != before;
}

// ImGui sees the whole strip as a single invisible button; which mark lies under the pointer comes
// from strip_hits. The pointer facts are gathered first, strip_pointer turns them into at most one
// action, and only then are the shapes built, so they show the state as that step left it. The
// action is returned rather than applied, which leaves the frame unchanged while it is being
// drawn.
std::optional<StripAction> chord_strip(StyleEditor& editor, const ChordFrame& frame) {
  SongState& state = editor.song;
  // The child needs extra room for its horizontal scrollbar, which would otherwise take height
  // away from the strip.
  const float height = StripGeometry::kHeight + ImGui::GetStyle().ScrollbarSize + 4.0f;
  ImGui::BeginChild("##chord_strip_scroll", ImVec2(0.0f, height), false, ImGuiWindowFlags_HorizontalScrollbar);
  // The cursor position inside the child moves with its scrolling, so geometry built on it is in
  // screen coordinates and can be compared with the mouse position directly.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const StripGeometry geometry = strip_geometry(frame, state.chord_zoom, origin.x, origin.y);
  // An invisible button reacts to the left button alone by default; the flags let the right one
  // press it too.
  ImGui::InvisibleButton("##chord_strip", ImVec2(geometry.width(), StripGeometry::kHeight),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool hovered = ImGui::IsItemHovered();
  state.strip_hovered = hovered;
  view::hover(kStripHover);

  ChordStripPointer pointer;
  const ImGuiIO& io = ImGui::GetIO();
  // Without a valid mouse position the field stays empty, so ImGui's far-off placeholder
  // coordinates are not taken for a point.
  if (ImGui::IsMousePosValid()) pointer.at = std::pair{io.MousePos.x, io.MousePos.y};
  pointer.held = io.MouseDown[0];
  // The right button activates the item too, so a drag starts only if the left one is down at that
  // moment.
  pointer.drag_start = ImGui::IsItemActivated() && io.MouseDown[0];
  // Deactivation is not tied to a button: releasing a right press also reports a stop, with no
  // drag start before it.
  pointer.drag_stop = ImGui::IsItemDeactivated();
  pointer.click = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  // ImGui reports the second press of a double click as a click too, so both flags are set in that
  // frame.
  pointer.double_click = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  pointer.secondary_click = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  const auto hits = strip_hits(frame, geometry, mark_text_width);
  const auto action = strip_pointer(state, frame, geometry, hits, pointer);

  // Inside the child the clip rectangle is the part of the strip scrolled into view; its left and
  // right edges tell strip_shapes which stretch can be seen.
  const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
  const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
  style_editor::view::paint(*ImGui::GetWindowDrawList(),
                            strip_shapes(state, frame, geometry, mark_text_width, strip_theme(), clip_min.x, clip_max.x));
  ImGui::EndChild();
  return action;
}

// Draws nothing when the selection matches no mark of this frame. The widgets only fill a
// MarkEdits, which is applied once after the last of them, so the mark stays the same while its
// row is drawn. The steps back and forward are beats for a chord and bars for a section, as their
// hover texts say.
void chord_selected_ui(StyleEditor& editor, const ChordFrame& frame) {
  const auto selected = selected_mark(editor.song, frame);
  if (!selected) return;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  MarkEdits edits;
  view::label(selected->label);
  ImGui::SameLine();
  const bool chord = selected->chord.has_value();
  if (chord) {
    // The picker changes a copy, and the copy becomes an edit only when it differs from the mark.
    auto picked = *selected->chord;
    if (chord_picker("chord_sel", picked)) edits.chord = picked;
  } else {
    // A mark without a chord is taken to be a section, so its name must be set here.
    edits.section = name_combo("##chord_sel_section", *selected->section, chord_section_names(editor));
  }
  ImGui::SameLine();
  edits.back = ImGui::Button("◀");
  view::hover(chord ? "На долю раньше" : "На такт раньше");
  ImGui::SameLine();
  edits.forward = ImGui::Button("▶");
  view::hover(chord ? "На долю позже" : "На такт позже");
  ImGui::SameLine();
  edits.remove = ImGui::Button("Удалить##chord_sel");
  ImGui::PopStyleVar();
  apply_mark_edits(editor, frame, *selected, edits);
}

void chord_list_ui(StyleEditor& editor, const ChordFrame& frame) {
  const auto rows = mark_rows(frame);
  if (rows.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted("Нет ни секций, ни аккордов. Их записывает «● Запись» со стилем (дорожки 9–16 с R), "
                           "«Пошаговая запись» → «аккорды стиля», или «+ Аккорд» / «+ Секция» здесь.");
    ImGui::PopTextWrapPos();
    return;
  }
  // The clipper works out the visible rows from one fixed height, so the same value is given to it
  // and to each table row.
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  // Clicks are only noted inside the loop and handled by list_clicks after the child is closed, so
  // the rows being walked are not changed under the loop.
  std::optional<Sel> selected, removed;
  // The list grows with its rows up to 220 pixels and scrolls beyond that: at a row height of 24,
  // five rows give 24 * 5 + 8 = 128, while ten would give 248 and are cut to 220.
  ImGui::BeginChild("chord_list_scroll", ImVec2(0.0f, std::min(220.0f, row_height * float(rows.size()) + 8.0f)));
  if (ImGui::BeginTable("##chord_list", 3, ImGuiTableFlags_SizingFixedFit)) {
    ImGuiListClipper clipper;
    clipper.Begin(int(rows.size()), row_height);
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const MarkRow& row = rows[std::size_t(i)];
        // The "×" label repeats in each row and a position text may repeat too, so the row index
        // makes the ids distinct.
        ImGui::PushID(i);
        ImGui::TableNextRow(0, row_height);
        ImGui::TableNextColumn();
        if (ImGui::Selectable(mark_position_text(frame, row.mark.tick).c_str(), editor.song.chord_sel == row.mark)) selected = row.mark;
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.text.c_str());
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("×")) removed = row.mark;
        view::hover("Удалить");
        ImGui::PopID();
      }
    ImGui::EndTable();
  }
  ImGui::EndChild();
  list_clicks(editor, frame, selected, removed);
}

void song_chords_ui(StyleEditor& editor) {
  auto frame = chord_frame(editor);
  if (!frame) return;
  SongState& state = editor.song;
  // Taken before the rows that can edit marks, so reread_after_edit can tell whether the marks
  // changed since the frame was built. The parts below it then work with a current frame.
  const std::uint64_t seq = marks_seq(state);
  style_row(editor, *frame);
  add_row(editor, *frame);
  if (const auto action = chord_strip(editor, *frame)) apply_strip_action(editor, *action);
  reread_after_edit(editor, frame, seq);
  if (!state.chord_sel) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted("Выберите аккорд или секцию на полосе — здесь можно поменять корень, тип, бас, секцию и место");
    ImGui::PopTextWrapPos();
  } else {
    ImGui::BeginDisabled(state.take.has_value());
    chord_selected_ui(editor, *frame);
    ImGui::EndDisabled();
  }
  if (ImGui::CollapsingHeader("Список секций и аккордов")) chord_list_ui(editor, *frame);
}

}  // namespace style_editor::song
