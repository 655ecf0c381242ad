// The edit page's section bar (sections, channels with mute and solo, the section's length), voice bar and mixer
// bar: StyleEditor::section_bar, channel_voice_bar and channel_mixer_bar.

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editing/view/knob.h"
#include "editing/widgets.h"
#include "look/ranged.h"
#include "look/text_items.h"
#include "style-editor/channel_bars.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/edit_widgets.h"

namespace style_editor {

namespace {

using editor::kHintGrey;

constexpr look::Rgba kMuteFill{200, 70, 60};
constexpr look::Rgba kSoloFill{240, 200, 60};

// A button shown selected with the header fill; disabled when asked. Its label (a section's name among others) is
// shown as text.
bool choice(const std::string& label, bool selected, bool enabled, std::optional<look::Rgba> text = std::nullopt) {
  // Both colours are pushed only on a condition, so the pop below has to count the same two
  // conditions: 2 for a selected button with its own text colour, 0 for a plain one.
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_HeaderActive));
  if (text) ImGui::PushStyleColor(ImGuiCol_Text, text->vec4());
  ImGui::BeginDisabled(!enabled);
  const bool clicked = look::text_button("##choice", label) && enabled;
  ImGui::EndDisabled();
  ImGui::PopStyleColor(int(selected) + int(text.has_value()));
  return clicked;
}

// The space of 4 beside the letter of an "M" or "S" button.
constexpr float kFlagPadding = 4.0f;

// An "M" or "S" button's width: at least 18, and its letter whole.
float flag_width(const char* label) { return std::max(18.0f, ImGui::CalcTextSize(label).x + 2.0f * kFlagPadding); }

// "M" or "S" as tall as the row's buttons: filled while on, grey on no fill while off.
bool flag(const char* label, bool on, look::Rgba fill, look::Rgba text_on, std::string_view hover) {
  // Both colours are pushed in either state, so the pop is a fixed 2. A fill with zero alpha
  // leaves just the letter while the flag is off.
  ImGui::PushStyleColor(ImGuiCol_Button, on ? fill.vec4() : ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, on ? text_on.vec4() : kHintGrey.vec4());
  // The horizontal padding must be the one flag_width counts with, or the letter would not fit.
  // The vertical padding stays the style's, which gives the button the row's height.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kFlagPadding, ImGui::GetStyle().FramePadding.y));
  const bool clicked = ImGui::Button(label, ImVec2(flag_width(label), 0.0f));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  look::hover_text(hover);
  return clicked;
}

}  // namespace

// Needs an open document. While recording, the section and channel buttons are disabled, so the
// track being recorded cannot be switched from here; mute and solo stay usable.
void StyleEditor::section_bar(const std::vector<editor::PlayableSection>& sections, bool recording) {
  const sty_format::Style& style = doc->style;

  // Sections. Each row's buttons have a scope of their own: the section at index 3 is not part 3.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Секция:");
  ImGui::PushID("sections");
  for (const auto& playable : sections) {
    const std::string label = fmt::format("{} ({})", playable.label, playable.bars);
    editor::keep_in_row(look::text_button_width(label));
    // Every choice button has the same "##choice" id, so the section's index is what tells them
    // apart.
    ImGui::PushID(int(playable.index));
    if (choice(label, playable.index == section, !recording)) section = playable.index;
    ImGui::PopID();
  }
  ImGui::PopID();

  // Channels with their note counts, mute and solo.
  const bool valid = section < style.sections.size();
  // Checked after the section buttons, because a click there may just have changed the section.
  // With no valid section the counts are zeros and page_facts is not asked.
  const auto counts = valid ? page_facts().note_counts : std::array<std::size_t, 8>{};
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Канал:");
  ImGui::PushID("parts");
  for (std::uint8_t i = 0; i < 8; ++i) {
    const std::string label = fmt::format("{} {} ({})", i + 9, PART_NAMES[i], counts[i]);
    // This sum has to match what the group below lays out: the label, both flags, two gaps of 2
    // and the trailing 6. Change one and the other must follow, or the wrapping is decided on a
    // wrong width.
    editor::keep_in_row(look::text_button_width(label) + flag_width("M") + flag_width("S") + 2.0f * 2.0f + 6.0f);
    ImGui::PushID(i);
    // The group makes the label, its flags and the gap one layout item, so a channel is placed as
    // a whole.
    ImGui::BeginGroup();
    // Worked out anew for each part, since an M or S clicked earlier in this loop changes the
    // masks. The shift binds tighter than the &, so this reads bit i. A silent part is greyed but
    // can still be selected.
    const bool silent = (editor::silent_parts(mute_mask, solo_mask) >> i & 1) != 0;
    if (choice(label, i == part, !recording, silent ? std::optional(kHintGrey) : std::nullopt)) part = i;
    ImGui::SameLine(0.0f, 2.0f);
    if (flag("M", (mute_mask >> i & 1) != 0, kMuteFill, look::Rgba{255, 255, 255}, "Mute: канал не играет (только в редакторе)"))
      mute_mask = std::uint8_t(mute_mask ^ (1u << i));
    ImGui::SameLine(0.0f, 2.0f);
    if (flag("S", (solo_mask >> i & 1) != 0, kSoloFill, look::Rgba{0, 0, 0},
             "Solo: играют только каналы с S (Ctrl+щелчок — только этот)"))
      solo_mask = editor::solo_clicked(solo_mask, i, ImGui::GetIO().KeyCtrl);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(6.0f, 1.0f));
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::PopID();
  if (mute_mask != 0 || solo_mask != 0) {
    editor::keep_in_row(editor::button_width("сброс M/S"));
    if (editor::small_button("сброс M/S", "Снять все Mute и Solo")) mute_mask = solo_mask = 0;
  }

  // The section's length.
  if (!valid) return;
  // length_edit is a draft: dragging changes only the draft, and the style is touched when the
  // apply button is pressed. This call comes before the draft is read and compared below.
  follow_section_length();
  const std::uint64_t bars = style.section_bars(section);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Длина секции:");
  ImGui::SameLine();
  // Limited while still 64 bits wide; narrowing first would wrap, turning 2^32 + 1 into 1. The
  // draft takes the limited number only after a drag, so merely showing a longer section does not
  // shorten the draft.
  std::uint32_t shown = std::uint32_t(std::min<std::uint64_t>(length_edit, editor::kMaxSectionBars));
  ImGui::SetNextItemWidth(110.0f);
  if (look::drag_u32("##section_length", shown, 0.25f, 1, std::uint32_t(editor::kMaxSectionBars), "%u тактов"))
    length_edit = shown;
  if (length_edit != bars) {
    ImGui::SameLine();
    if (editor::button("Применить", true, "Ноты за новым концом удаляются, следующие секции сдвигаются")) apply_section_length();
  }
}

void StyleEditor::channel_voice_bar() {
  const sty_format::Style& style = doc->style;
  // A section index past the end falls back to the last section. The style must have at least one,
  // since size() - 1 would wrap on an empty list; editor_ui checks this before calling.
  const std::size_t s = std::min(section, style.sections.size() - 1);
  const editor::PartSetups setups = page_facts().setups;
  // The picker and the three number fields all edit this one copy, which is handed over once at
  // the end.
  sty_format::edit::Voice voice = setups.voice();
  bool audition = false;

  // A scope of its own: its "▶" is not the step bar's.
  ImGui::PushID("voice");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(editor::voice_bar_label(style, s, part, setups).c_str());
  ImGui::SameLine();
  audition = channel_voice_picker(voice);
  ImGui::SameLine();
  ImGui::TextUnformatted("Банк MSB");
  ImGui::SameLine();
  editor::drag_u8("##msb", voice.msb, 0, 127, 0, 48.0f);
  look::hover_text("Bank Select MSB (CC0)");
  ImGui::SameLine();
  ImGui::TextUnformatted("LSB");
  ImGui::SameLine();
  editor::drag_u8("##lsb", voice.lsb, 0, 127, 0, 48.0f);
  look::hover_text("Bank Select LSB (CC32)");
  ImGui::SameLine();
  ImGui::TextUnformatted("Программа");
  ImGui::SameLine();
  editor::drag_u8("##program", voice.program, 1, 128, 1, 48.0f);
  look::hover_text("Program Change 1–128");
  ImGui::SameLine();
  // Sets the flag rather than assigning the button's result, which would lose an audition asked
  // for by the picker.
  if (editor::small_button("▶", "Прослушать звук канала")) audition = true;
  editor::coloured("клавиатура играет этот канал его звуком (ритм 9–10 — вся клавиатура, остальные — выше точки "
                   "разделения); все каналы, громкость, панорама — раздел «Голоса» ниже",
                   kHintGrey, true);
  ImGui::PopID();
  // Called on each frame with the voice as it now stands, changed or not.
  apply_channel_voice(voice, audition);
}

void StyleEditor::channel_mixer_bar() {
  const editor::PartSetups setups = page_facts().setups;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(fmt::format("Микшер и эффекты {} {}:", part + 9, PART_NAMES[part & 7]).c_str());
  look::hover_text("Крутить: тянуть мышью вверх/вниз (Shift — точно) или колесом; двойной щелчок — значение по умолчанию. "
                   "Пишется в стиль (SInt и начало секций, где этот контроллер уже записан, иначе секция возвращала бы "
                   "своё значение) и сразу уходит на канал");
  // Turns are collected here and applied after the loop, so the whole row is drawn from one set of
  // setups and nothing is written while it is being drawn.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> turned;
  ImGui::PushID("mixer");
  // The part is in the id, so each channel's knobs are separate widgets to ImGui and a drag cannot
  // carry over to another channel's knob.
  ImGui::PushID(part);
  for (const auto& row : widgets::MIXER_KNOBS) {
    ImGui::SameLine();
    // A controller with no value is drawn at its default; the flag passed beside it lets the knob
    // tell that from a stored value equal to the default.
    const auto value = setups.controller(row.controller);
    if (const auto next = widgets::mixer_knob(row, value.has_value(), value.value_or(row.default_value)))
      turned.emplace_back(row.controller, *next);
  }
  ImGui::PopID();
  ImGui::PopID();
  for (const auto& [controller, value] : turned) turn_knob(controller, value);
}

}  // namespace style_editor
