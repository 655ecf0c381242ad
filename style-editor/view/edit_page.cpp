// The Styles tab's edit page: StyleEditor::editor_ui in page order, with the roll block and its toolbar.

#include <string>

#include <imgui.h>

#include "editing/quantize.h"
#include "editing/view/piano_roll.h"
#include "editing/view/voice_picker.h"
#include "look/ranged.h"
#include "look/text_items.h"
#include "style-editor/edit_page.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/edit_widgets.h"

namespace style_editor {

namespace {

using editor::kHintGrey;

constexpr const char* kRollHint =
    "Клик — нота (звучит), клик по клавише слева — звук, перетаскивание — сдвиг, правый край — длина, рамка — "
    "выделение, Ctrl+клик — добавить к выделению, правый клик — удалить; velocity — столбики внизу.";

// A collapsible panel with its header; its body while open.
template <typename Body>
void collapsible(const char* header, bool open_at_start, Body&& body) {
  // The body runs only while the panel is open, so a closed panel costs nothing and its code does
  // not run that frame. The flag sets just the initial state; after that ImGui remembers what the
  // user chose.
  if (ImGui::CollapsingHeader(header, open_at_start ? ImGuiTreeNodeFlags_DefaultOpen : 0)) body();
}

}  // namespace

// Draws the page from top to bottom, and the order matters: the bars may change the section and
// part, and the track view for the step bar and roll is built after them.
void StyleEditor::editor_ui() {
  // The file bar, its questions and the new style form come before the document check, since they
  // are how a document gets opened or created.
  file_bar();
  overwrite_question();
  discard_question();
  new_form_ui();
  if (const auto line = problem_line())
    editor::coloured(line->text, line->refused ? editor::kWarning : editor::kCaution, true);
  if (!doc) {
    ImGui::TextUnformatted("Откройте стиль или создайте новый.");
    return;
  }
  ImGui::Dummy(ImVec2(0.0f, 3.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 3.0f));

  const auto playable = editor::playable_sections(doc->style);
  edit_page_requests();
  if (!playable.empty()) section_bar(playable, pattern_rec.has_value());
  // Both bars need at least one section: the voice bar takes size() - 1 as its last index. This is
  // tested apart from playable, which is a different list and may be empty on its own.
  if (!doc->style.sections.empty()) {
    channel_voice_bar();
    channel_mixer_bar();
  }
  transport_bar();
  // Tested only now because the section bar may have changed the index. When it is out of range,
  // the step bar and roll are left out but the panels below are still drawn.
  const bool valid = section < doc->style.sections.size();
  step_bar_shown = true;
  style_step_follow();
  if (valid) {
    // One view serves both the step bar and the roll, so they agree on bars, beats and length
    // within a frame.
    const editor::TrackView view = editor::track_view(doc->style, section, part, style_quantize.grid, page_facts().notes);
    style_step_ui(stepui::StepBar{view.step_label, stepui::Meter{view.bar_ticks, view.beat_ticks},
                                  stepui::step_length(settings.song.step, view.ppq), view.section_ticks,
                                  style_playing()});
    roll_block(view);
  }

  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  collapsible("Квантизация", true, [&] { quantize_ui(); });
  collapsible("Голоса каналов 9–16 (SInt, начало секции, VSTi)", false, [&] { voices_ui(); });
  collapsible("CASM канала в секции", false, [&] { casm_ui(); });
  collapsible("Импорт тактов из MIDI-файла", false, [&] { import_ui(); });
}

// Draws the toolbar and then the roll under it. The notes in the view are never changed in place:
// deleting builds a new list and hands the whole track to set_track.
void StyleEditor::roll_block(const editor::TrackView& view) {

  // The toolbar.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Сетка:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(64.0f);
  // This is the quantize grid itself, not a separate one for the roll. The view was built before
  // this list is drawn, so a new choice reaches its snap on the next frame.
  if (ImGui::BeginCombo("##roll_grid", std::string(quantize::label(style_quantize.grid)).c_str())) {
    for (const quantize::Grid grid : quantize::kGrids)
      if (ImGui::Selectable(std::string(quantize::label(grid)).c_str(), grid == style_quantize.grid)) style_quantize.grid = grid;
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::TextUnformatted("Масштаб:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  look::slider_float("##roll_zoom", style_roll.px_per_quarter, 15.0f, 240.0f, "%.0f");
  // Taken before the buttons are drawn, so the effect of "select all" on the others' enabled state
  // shows one frame later.
  const editor::Toolbar tools = editor::toolbar(style_roll.selection, view.notes.size(), clipboard.size(), style_level);
  editor::keep_in_row(editor::button_width("Выделить всё"));
  if (editor::button("Выделить всё", true, "Ctrl+A")) style_roll.selection = piano::ids(view.notes);
  editor::keep_in_row(editor::button_width("Удалить"));
  if (editor::button("Удалить", tools.remove, "Delete")) {
    // Deleting means keeping the rest: with 2 of 5 notes selected, the other 3 become the track.
    std::vector<sty_format::edit::Note> kept;
    for (const auto& note : view.notes)
      if (!piano::selected(style_roll.selection, note)) kept.push_back(note);
    // Cleared after the loop, which still needs it, so the selection does not go on naming deleted
    // notes.
    style_roll.selection.clear();
    set_track("удалить ноты", std::move(kept));
  }
  editor::keep_in_row(editor::button_width("Выровнять velocity"));
  // The click is only noted here and acted on below, once the toolbar is complete.
  const bool level = editor::button("Выровнять velocity", tools.level, tools.level_hover);
  editor::keep_in_row(editor::button_width("Копировать"));
  if (editor::button("Копировать", tools.copy, "Ctrl+C: выделенные ноты в буфер")) {
    // Copying replaces the clipboard rather than adding to it. The notes go in unchanged, with
    // their positions.
    clipboard.clear();
    for (const auto& note : view.notes)
      if (piano::selected(style_roll.selection, note)) clipboard.push_back(note);
  }
  editor::keep_in_row(editor::button_width(tools.paste_label));
  if (editor::button(tools.paste_label.c_str(), tools.paste, "Ctrl+V: на те же места в эту секцию и канал")) paste();
  if (!view.others.empty()) {
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 6.0f);
    // Has to come before the search below: the label is read from the entry found, so the target
    // must be one of the sections in view.others.
    copy_target = editor::kept_copy_target(view, copy_target);
    editor::keep_in_row(120.0f);
    ImGui::TextUnformatted("Дорожку канала в:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    const auto target = std::find_if(view.others.begin(), view.others.end(), [&](const auto& o) { return o.first == copy_target; });
    if (look::begin_text_combo("##copy_target", panel::section_label(target->second))) {
      for (const auto& [index, name] : view.others) {
        // The entries share one id, "##section", so the index tells apart even two sections with
        // the same name.
        ImGui::PushID(int(index));
        if (look::text_selectable("##section", panel::section_label(name), index == copy_target)) copy_target = index;
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    // This button has the same label as the clipboard one above. Without a scope of its own the
    // two would share an id, and ImGui could not tell their clicks apart.
    ImGui::PushID("copy_track");
    if (editor::button("Копировать", true,
                       "Заменить дорожку этого канала в выбранной секции (например, Main A → Fill AA); что не "
                       "помещается — обрезается"))
      copy_track_to_target();
    ImGui::PopID();
  }

  if (level) {
    // On the frame of the click this takes the roll's place. The argument says whether a selection
    // exists.
    level_velocity(!style_roll.selection.empty());
  } else {
    style_roll_view(view);
  }
  roll_audition();
  editor::coloured(kRollHint, kHintGrey, true);
}

void StyleEditor::style_roll_view(const editor::TrackView& view) {
  const std::vector<sty_format::edit::Note> take = take_preview();
  piano::RollInput input;
  input.playhead = roll_playhead();
  input.notes = view.notes;
  input.take_notes = take;
  input.id = "style_roll";
  input.total_ticks = view.section_ticks;
  input.bar_ticks = view.bar_ticks;
  input.snap = view.snap;
  // The section and part tell the roll which track it is being shown.
  input.view = {section, part};
  input.ppq = view.ppq;
  // The channel for notes comes from the view, not from part + 9, which is only the number
  // displayed in the bars.
  input.note_channel = view.source;
  // A result comes back only when there is an edit. It carries the complete new note list and its
  // label, so roll edits enter the style through set_track just as deleting does.
  if (auto edit = piano::show(style_roll, input)) set_track(edit->label, std::move(edit->notes));
}

// Changes the caller's voice in place. The returned flag is what channel_voice_bar takes as its
// request to audition the sound.
bool StyleEditor::channel_voice_picker(sty_format::edit::Voice& voice) {
  return widgets::voice_picker_w("ed_ch_voice_popup", voices, voice, channel_voice_search,
                                 "Голоса PSR-S650 (Data List). Выбранный звук сразу играет; номера пишутся в стиль "
                                 "(SInt) и уходят на канал — в VSTi или на Yamaha через MIDI-выход",
                                 240.0f, true);
}

}  // namespace style_editor
