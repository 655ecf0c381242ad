// The new-style form: StyleEditor::new_form_ui.

#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "common/text.h"
#include "look/fit.h"
#include "look/ranged.h"
#include "style-editor/panel.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/edit_widgets.h"

namespace style_editor {

namespace {

// Keeps the name field at 32 characters, whatever their bytes.
int keep_chars(ImGuiInputTextCallbackData* data) {
  // BufTextLen counts bytes while the limit counts characters, so the text is cut by characters
  // and the byte tail after the kept part is deleted. Going through DeleteChars keeps ImGui's own
  // length and cursor in step with the buffer.
  const std::string_view text(data->Buf, std::size_t(data->BufTextLen));
  if (common::text::char_count(text) <= NewStyleForm::kNameChars) return 0;
  const std::string_view kept = common::text::cut(text, NewStyleForm::kNameChars);
  data->DeleteChars(int(kept.size()), data->BufTextLen - int(kept.size()));
  return 0;
}

// The grid's rows end after the intros, the mains, the fills with the break, and the endings.
constexpr bool row_ends_after(std::size_t cell) { return cell == 3 || cell == 7 || cell == 13; }

}  // namespace

void StyleEditor::new_form_ui() {
  if (!new_form) return;
  // The form is moved out of the member while it is drawn, leaving `new_form` empty until it is
  // put back below. Code called in between must not expect to find it there.
  NewStyleForm form = *std::exchange(new_form, std::nullopt);
  // Clicks are only noted here and acted on after the card has closed and the form is back in its
  // member.
  bool close = false, create = false;

  {
    // A card as tall as the form: the page goes on below it.
    look::Card card;
    editor::bold("Новый стиль (SFF2, PPQ 1920)");

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Имя:");
    ImGui::SameLine();
    // A UTF-8 character takes up to 4 bytes, so the buffer holds the longest allowed name and its
    // terminator. The copy stops one byte short of the end, and the zero fill then ends the
    // string.
    std::array<char, 4 * NewStyleForm::kNameChars + 1> buffer{};
    std::copy_n(form.name.data(), std::min(form.name.size(), buffer.size() - 1), buffer.data());
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::InputText("##name", buffer.data(), buffer.size(), ImGuiInputTextFlags_CallbackEdit, keep_chars))
      form.name = buffer.data();
    ImGui::SameLine();
    ImGui::TextUnformatted("Темп:");
    ImGui::SameLine();
    float tempo = float(form.tempo);
    ImGui::SetNextItemWidth(90.0f);
    if (look::drag_float("##tempo", tempo, 1.0f, 20.0f, 400.0f, "%.0f BPM")) form.tempo = tempo;
    ImGui::SameLine();
    ImGui::TextUnformatted("Размер:");
    ImGui::SameLine();
    editor::drag_u8("##numerator", form.numerator, 1, 16, 0, 40.0f);
    ImGui::SameLine();
    ImGui::TextUnformatted("/");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(look::combo_width(40.0f, {"16"}));
    if (ImGui::BeginCombo("##denominator", std::to_string(form.denominator).c_str())) {
      for (const std::uint8_t d : DENOMINATORS)
        if (ImGui::Selectable(std::to_string(d).c_str(), d == form.denominator)) form.denominator = d;
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("Исходный аккорд:");
    ImGui::SameLine();
    editor::pick("new_root", form.root, editor::NOTE_NAMES, 50.0f);
    ImGui::SameLine();
    editor::pick("new_chord", form.chord, editor::CHORD_NAMES, 90.0f);

    ImGui::TextUnformatted("Секции и их длина в тактах (Fill и Break — 1 такт, как требуют инструменты):");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12.0f, 2.0f));
    for (std::size_t i = 0; i < form.sections.size(); ++i) {
      NewStyleRow& row = form.sections[i];
      // The "##bars" id repeats in each cell; the index keeps the fields separate.
      ImGui::PushID(int(i));
      ImGui::BeginGroup();
      ImGui::Checkbox(panel::section_label(row.name).c_str(), &row.enabled);
      ImGui::SameLine(0.0f, 4.0f);
      // Unticking a section only greys its length; `row.bars` keeps its number for when the
      // section is ticked again.
      ImGui::BeginDisabled(!row.enabled);
      std::uint32_t bars = std::uint32_t(row.bars);
      ImGui::SetNextItemWidth(56.0f);
      if (look::drag_u32("##bars", bars, 0.25f, 1, std::uint32_t(NewStyleForm::kMaxBars), "%u т.")) row.bars = bars;
      ImGui::EndDisabled();
      ImGui::EndGroup();
      ImGui::PopID();
      // Cells stay on one line except after 3, 7 and 13, giving rows 0–3, 4–7, 8–13 and the rest.
      // The last cell gets no SameLine, so the text below starts on its own line.
      if (i + 1 < form.sections.size() && !row_ends_after(i)) ImGui::SameLine();
    }
    ImGui::PopStyleVar();

    // The wrap position is relative to the window while the card's edge is in screen coordinates,
    // hence the subtraction of the window's x.
    ImGui::PushTextWrapPos(card.left() + card.inner() - ImGui::GetWindowPos().x);
    look::coloured_text("Голоса каналов задаются после создания (раздел «Голоса»); по умолчанию: ударные Standard Kit, "
                        "бас, гитара, фортепиано, струнные, медь.",
                        editor::kHintGrey);
    ImGui::PopTextWrapPos();
    const bool can_create = form.can_create();
    create = editor::button("Создать", can_create, can_create ? std::string_view{} : std::string_view("Нужна секция Main A"));
    ImGui::SameLine();
    close = ImGui::Button("Отмена");
  }

  // This must come before either call below, so that both run with the edited form in `new_form`.
  // If both flags were set, closing would win.
  new_form = std::move(form);
  if (close) {
    close_new_form();
  } else if (create) {
    create_from_form();
  }
}

}  // namespace style_editor
