// The Styles tab: the mode row, the play page (file row, performance row, section grid, left-hand input row and
// the controls panel) and, in both modes, the part bindings panel at the end.

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "editing/doc_paths.h"
#include "look/draw.h"
#include "look/fonts.h"
#include "look/question.h"
#include "look/ranged.h"
#include "look/text_items.h"
#include "style-editor/play_page.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/colours.h"

namespace style_editor {

namespace {

using look::Face;
using look::font;
using style_engine::learn::Action;
using view::Rgba;

constexpr Rgba kGrey{160, 160, 160};
constexpr Rgba kWarning{240, 110, 90};
constexpr Rgba kStartFill{40, 130, 70};
constexpr Rgba kSyncFill{150, 110, 20};
constexpr Rgba kAcmpFill{40, 100, 150};
constexpr float kChipHeight = 26.0f;

// Whether the toolkit's visuals are dark: the window fill is.
bool dark_theme() {
  // Weighs the fill by perceived brightness, green most and blue least. A grey of 0.1 in each
  // channel gives 0.1 and counts as dark; 0.9 gives 0.9 and counts as light.
  const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  return 0.299f * fill.x + 0.587f * fill.y + 0.114f * fill.z < 0.5f;
}
Rgba current_colour() { return dark_theme() ? Rgba{120, 230, 140} : Rgba{0, 120, 40}; }
Rgba pending_colour() { return dark_theme() ? Rgba{240, 200, 90} : Rgba{170, 100, 0}; }

void strong(std::string_view shown) {
  ImGui::PushFont(font(look::kBodySize, Face::Bold));
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopFont();
}

// A button at a text size, filled while `filled` is set; the text (a section's among others) is its identity too.
bool button(std::string_view label, float size, std::optional<Rgba> fill = std::nullopt, ImVec2 min_size = ImVec2(0, 0)) {
  // The label is hashed as the id, so two equal labels in one id scope would clash; callers that
  // may repeat a label push an id of their own, as the section grid does. Without `fill` the
  // button keeps whatever button colour is already on the style stack.
  ImGui::PushFont(font(size));
  if (fill) ImGui::PushStyleColor(ImGuiCol_Button, fill->vec4());
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = look::text_button("##button", label, min_size);
  ImGui::PopID();
  if (fill) ImGui::PopStyleColor();
  ImGui::PopFont();
  return clicked;
}

constexpr const char* kFingeringHint =
    "Multi Finger — как на Yamaha: одна клавиша = мажор; клавиша + чёрная слева = минор; + белая слева = "
    "септаккорд; + белая и чёрная слева = минорный септаккорд. Полные аккорды и обращения тоже понимаются, бас — от "
    "основного тона (G C E → бас C).\n                 Fingered — только полные аккорды, бас от основного тона.\n"
    "                 Fingered On Bass — нижняя клавиша становится басом (G C E → C/G).\n"
    "                 Single Finger — только одним-тремя пальцами.";

}  // namespace

// Drawn each frame while a path is pending. An answer other than GoAhead or Cancel changes nothing
// here, so the question is there again on the next frame.
void StyleEditor::overwrite_question() {
  if (!overwrite_path) return;
  const look::Answer answer = look::question("##overwrite", overwrite_text(*overwrite_path), "Заменить");
  if (answer == look::Answer::GoAhead) overwrite_replace();
  if (answer == look::Answer::Cancel) overwrite_cancel();
}

// Works like `overwrite_question`, for a pending style replacement. `width` lets the side panel
// fit the question into its card, while the play page uses the default.
void StyleEditor::discard_question(float width) {
  if (!pending_replace) return;
  const look::Answer answer = look::question("##discard", discard_text("стиля"), "Отбросить", true, width);
  if (answer == look::Answer::GoAhead) replace_confirm();
  if (answer == look::Answer::Cancel) replace_cancel();
}

void StyleEditor::ui(const std::array<std::string, 16>& slot_titles) {
  collect_page_replies();
  sync_player();

  // The mode row.
  ImGui::PushFont(font(15.0f));
  const auto mode_button = [&](const char* label, Mode which) {
    // Without an explicit size a Selectable would take the rest of the line and leave no room for
    // the second mode beside it.
    const ImVec2 extent = ImGui::CalcTextSize(label);
    if (ImGui::Selectable(label, mode == which, 0, extent)) set_mode(which);
  };
  mode_button("Игра", Mode::Play);
  ImGui::SameLine();
  mode_button("Редактор", Mode::Editor);
  ImGui::PopFont();
  ImGui::Separator();

  if (mode == Mode::Editor) {
    // The edit page, then its edits of this frame to the player in the same frame.
    editor_ui();
    sync_player();
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  } else {
    play_page();
  }
  bindings_ui(slot_titles);
}

void StyleEditor::play_page() {
  // The file row.
  if (ImGui::Button("Открыть стиль…")) pick_and_open();
  ImGui::SameLine();
  ImGui::BeginDisabled(!doc);
  if (ImGui::Button("Сохранить как…")) save_as_dialog();
  ImGui::EndDisabled();
  look::hover_text("Записать стиль в файл. Существующий файл заменяется только после вопроса, прежний остаётся рядом как .bak");
  ImGui::SameLine();
  if (!doc) {
    ImGui::TextUnformatted("Стиль не открыт");
  } else {
    strong(panel::doc_title(*doc));
    ImGui::SameLine();
    ImGui::TextUnformatted(page::file_line(*doc).c_str());
  }
  // Both questions stand before the early return below, so they can still be answered when no
  // style is ready to play.
  overwrite_question();
  discard_question();
  if (!problems.empty()) look::coloured_text(fmt::format("Проверка структуры: {}", fmt::join(problems, "; ")), kWarning);
  ImGui::Separator();

  // The section list is built from `style_data` and `section_bars`, so the document alone is not
  // enough. Returning here also leaves out the left-hand row and the controls panel.
  if (!doc || !style_data || !section_bars) {
    ImGui::TextUnformatted(
        "Откройте файл .sty. Стиль играет секцию по кругу в каналах 9–16 через VSTi слотов (привязка ниже).");
    return;
  }
  const page::Sections sections = page::Sections::of(*style_data, *section_bars);
  // One snapshot serves the whole page, so the buttons, chord, position and grid all show the same
  // moment even if the player moves on during the frame.
  const panel::Snapshot now = snapshot();
  // Clicks in the performance row and the grid are collected here and carried out after the grid,
  // so nothing drawn in between changes halfway through the frame.
  std::optional<Action> clicked;
  std::optional<std::size_t> clicked_section;

  // The performance row.
  if (button(now.playing ? "■ Stop" : "▶ Start", 16.0f, now.playing ? std::optional(kStartFill) : std::nullopt))
    clicked = Action::StartStop();
  look::hover_text(hint(Action::StartStop()));
  ImGui::SameLine();
  if (button("Sync Start", 14.0f, now.sync_armed ? std::optional(kSyncFill) : std::nullopt))
    clicked = Action::SyncStart();
  look::hover_text("Старт по первому аккорду левой руки. " + hint(Action::SyncStart()));
  ImGui::SameLine();
  if (button("ACMP", 14.0f, now.acmp ? std::optional(kAcmpFill) : std::nullopt)) clicked = Action::Acmp();
  look::hover_text("Автоаккомпанемент: левая рука (до точки разделения) задаёт аккорд, стиль играет по нему. Выключен — стиль "
        "играет как записан, все клавиши идут в плагины");
  ImGui::SameLine(0.0f, 8.0f);
  {
    // A chord counts only while ACMP is on. With ACMP on and no chord the text is "нет аккорда";
    // with ACMP off it is a dash, even if the snapshot still holds a chord.
    const bool known = now.acmp && now.chord;
    const std::string chord = known ? now.chord->name() : now.acmp ? "нет аккорда" : "—";
    ImGui::PushFont(font(22.0f));
    look::coloured_text(chord, known ? current_colour() : kGrey);
    ImGui::PopFont();
  }
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::TextUnformatted("Темп:");
  ImGui::SameLine();
  double tempo = style_tempo;
  ImGui::SetNextItemWidth(110.0f);
  // AlwaysClamp also holds numbers typed into the field to 20..400; without it ImGui limits only
  // dragging.
  if (look::drag_double("##page-tempo", tempo, 0.5f, 20.0, 400.0, "%.1f BPM", ImGuiSliderFlags_AlwaysClamp))
    page_tempo(tempo);
  ImGui::SameLine();
  // The label rounds but the click passes the full value: a file tempo of 117.6 reads "118" and
  // sets 117.6.
  if (ImGui::Button(fmt::format("как в стиле ({:.0f})", sections.tempo).c_str())) page_tempo(sections.tempo);
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::TextUnformatted(page::position_line(sections, now).c_str());
  if (!style_control) {
    ImGui::SameLine();
    look::coloured_text("нет звука — аудио не запущено", kWarning);
  }

  if (now.acmp && !now.chord)
    look::coloured_text("Аккорд ещё не взят: играют только ударные. Возьмите аккорд левой рукой ниже точки разделения.",
             pending_colour());
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  strong("Секции");

  // The section grid.
  std::array<std::string, style_engine::learn::SLOTS> hints;
  // The hints are built once per frame in TRIGGER_SLOTS order; a chip finds its own through
  // `slot_of` its action.
  for (std::size_t slot = 0; slot < hints.size(); ++slot) hints[slot] = hint(style_engine::learn::TRIGGER_SLOTS[slot]);
  bool auto_fill = settings.input.auto_fill;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
  if (ImGui::BeginTable("##section-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    for (const auto& row : page::grid(sections, now)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // Lowers the label by half the height difference to centre it on the chips: with a 14-pixel
      // line, (26 - 14) / 2 = 6 pixels.
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kChipHeight - ImGui::GetTextLineHeight()) / 2.0f);
      ImGui::TextUnformatted(row.label.c_str());
      ImGui::TableNextColumn();
      bool first = true;
      for (const auto& chip : row.chips) {
        if (!first) ImGui::SameLine();
        first = false;
        const page::ChipFill fill = page::chip_fill(chip, now);
        const std::optional<Rgba> shade = fill == page::ChipFill::Current   ? std::optional(current_colour())
                                          : fill == page::ChipFill::Pending ? std::optional(pending_colour())
                                                                            : std::nullopt;
        // The section number is the chip's id scope, so chips with the same text remain separate
        // buttons.
        ImGui::PushID(int(chip.section));
        // The selection colour goes on the stack first and `button` pushes `shade` over it, so a
        // current or pending chip shows that colour even when selected. The pop below tests the
        // same flag, which keeps the stack balanced.
        if (chip.selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_Header]);
        if (button(chip.label, 14.0f, shade, ImVec2(96.0f, kChipHeight))) {
          // A chip with an action goes the same way as the performance buttons; one without an
          // action only selects its section.
          if (chip.action)
            clicked = chip.action;
          else
            clicked_section = chip.section;
        }
        if (chip.selected) ImGui::PopStyleColor();
        ImGui::PopID();
        look::hover_text(page::chip_hint(sections, chip,
                              chip.action ? hints[style_engine::learn::slot_of(*chip.action)] : std::string()));
      }
      if (row.fill_row) {
        ImGui::SameLine();
        ImGui::Checkbox("Auto Fill", &auto_fill);
        look::hover_text("Кнопка Main во время игры сначала играет вставку (Fill In) выбранной вариации");
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  // Called every frame, changed or not, and before the click is sent, so an action from this frame
  // follows the current Auto Fill setting.
  set_auto_fill(auto_fill);
  if (clicked_section) select_section(*clicked_section);
  if (clicked) send_action(*clicked);

  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  strong("Левая рука");
  // `input_ui` edits `settings.input` in place, so the copy taken beforehand is what lets
  // `input_changed` compare old with new.
  const InputConfig before = settings.input;
  input_ui();
  look::coloured_text("На S650 включите Local Off, иначе встроенный звук будет звучать вместе с VSTi.", kGrey);
  input_changed(before);

  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::PushFont(font(look::kBodySize, Face::Bold));
  const bool open = ImGui::CollapsingHeader("Кнопки: MIDI Learn и горячие клавиши");
  ImGui::PopFont();
  if (open) controls_ui();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void StyleEditor::input_ui() {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Точка разделения:");
  ImGui::SameLine();
  // The field works on an int held to 127, while the text beside it comes from the stored value.
  // The setting itself is written only when the drag reports a change.
  int split = std::min<int>(settings.input.split, 127);
  const std::string shown = page::split_text(settings.input.split);
  ImGui::SetNextItemWidth(110.0f);
  // The ready-made split text is passed as the field's number format, so the field shows a note
  // name rather than a bare number.
  if (look::drag_int("##split", split, 0.25f, 0, 127, shown.c_str(), ImGuiSliderFlags_AlwaysClamp))
    settings.input.split = std::uint8_t(split);
  look::hover_text("Клавиши до этой ноты включительно задают аккорд и не звучат в плагинах; выше — мелодия, идёт в слои "
        "хоста. Нумерация Yamaha: C3 = 60, F#2 = 54");
  ImGui::SameLine();
  if (ImGui::SmallButton("F#2")) settings.input.split = 54;
  ImGui::SameLine(0.0f, 10.0f);
  ImGui::TextUnformatted("Аппликатура:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170.0f);
  if (look::begin_text_combo("##fingering", settings.input.fingering)) {
    for (const auto choice : page::kFingerings) {
      const std::string name(choice);
      // The setting is stored as the fingering's text, so the entries in `kFingerings` are also
      // the stored values: renaming one would leave an older setting matching no entry.
      if (ImGui::Selectable(name.c_str(), settings.input.fingering == name)) settings.input.fingering = name;
    }
    ImGui::EndCombo();
  }
  look::hover_text(kFingeringHint);
  ImGui::SameLine(0.0f, 10.0f);
  ImGui::Checkbox("Память аккорда", &settings.input.memory);
  look::hover_text("Аккорд держится после отпускания клавиш. Без памяти — отпустили все клавиши, играют только ударные");
}

void StyleEditor::controls_ui() {
  ImGui::PushStyleColor(ImGuiCol_Text, kGrey.vec4());
  ImGui::TextWrapped(
      "PSR-S650 не передаёт по MIDI кнопки стиля, поэтому их можно назначить на пэды, кнопки (CC), Program Change "
      "или ноты вне игровой зоны любой MIDI-клавиатуры. Нажмите «Learn», затем кнопку на клавиатуре. Клавиши ПК "
      "работают, когда окно хоста активно и не идёт ввод текста.");
  ImGui::PopStyleColor();

  const panel::Snapshot now = snapshot();
  // Two levels of optional: the outer one says that a Learn cell was clicked, the inner one holds
  // the action to learn, or nothing when the click was on the slot already learning and so ends
  // it.
  std::optional<std::pair<std::optional<Action>, std::size_t>> learn_request;
  // Removals wait until the table is finished, because the rows still read `settings.midi` and
  // `settings.keys` while being drawn.
  std::optional<Action> remove_midi;
  std::optional<Action> remove_pc_key;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 3.0f));
  if (ImGui::BeginTable("##controls", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    // The first TableNextColumn opens the header row by itself; five headers fill the five
    // columns, and each slot then starts its own row.
    for (const char* header : {"Кнопка", "MIDI", "", "Клавиша ПК", ""}) {
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(header);
    }
    for (std::size_t slot = 0; slot < style_engine::learn::SLOTS; ++slot) {
      const Action action = style_engine::learn::TRIGGER_SLOTS[slot];
      // "Learn", "Назначить" and the two remove buttons repeat in every row, so the slot number
      // has to be part of their ids.
      ImGui::PushID(int(slot));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(action.label().c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(page::trigger_text(settings, action).c_str());
      ImGui::TableNextColumn();
      const bool learning = now.learning_slot == slot;
      ImGui::BeginDisabled(!style_control);
      // The cell is sized for the longer of its two texts, so the column keeps its width when
      // learning starts or ends.
      if (ImGui::Selectable(learning ? "ждёт MIDI…" : "Learn", learning, 0, ImGui::CalcTextSize("ждёт MIDI…")))
        learn_request = std::pair{learning ? std::nullopt : std::optional(action), slot};
      ImGui::EndDisabled();
      if (settings.midi.contains(action.key())) {
        ImGui::SameLine();
        if (ImGui::SmallButton("×##midi")) remove_midi = action;
        look::hover_text("Убрать назначение MIDI");
      }
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(page::key_text(settings, action).c_str());
      ImGui::TableNextColumn();
      const bool capturing = key_learn == action;
      if (ImGui::Selectable(capturing ? "нажмите клавишу…" : "Назначить", capturing, 0,
                            ImGui::CalcTextSize("нажмите клавишу…")))
        toggle_key_learn(action);
      look::hover_text("Esc — отмена");
      if (settings.keys.contains(action.key())) {
        ImGui::SameLine();
        if (ImGui::SmallButton("×##key")) remove_pc_key = action;
        look::hover_text("Убрать клавишу");
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  if (learn_request) learn(learn_request->first, learn_request->second);
  if (remove_midi) remove_trigger(*remove_midi);
  if (remove_pc_key) remove_key(*remove_pc_key);

  if (ImGui::Button("Клавиши ПК по умолчанию")) default_pc_keys();
  look::hover_text("Space — Start/Stop, F1–F4 — Main A–D, F5 — Fill, F6 — Break, F7 — Intro A, F8 — Ending A, F9 — Sync Start");
}

}  // namespace style_editor
