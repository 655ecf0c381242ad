// The CASM panel: StyleEditor::casm_ui with its rule rows.

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "style-editor/casm_panel.h"
#include "sty-format/casm_rules.h"
#include "style-editor/style_editor.h"
#include "style-editor/view/edit_widgets.h"

namespace style_editor {

namespace {

using namespace editor;
using sty_format::casm::RangeRule;

// One rule group's row; with a Cntt value its NTT is what the row edits.
void casm_rule_row(RangeRule& rule, int range, bool sff2, std::uint8_t* cntt) {
  // The rows for low, middle and high notes draw the same widgets, and the two note drags take no
  // range of their own. This scope is what keeps "low" in one row apart from "low" in the next.
  ImGui::PushID(range);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("NTR");
  ImGui::SameLine();
  pick("ntr", range, rule.ntr, ntr_labels(sff2), 100.0f);
  ImGui::SameLine();
  ImGui::TextUnformatted("NTT");
  ImGui::SameLine();
  // Bit 7 of an NTT byte is the Bass On flag and the lower seven bits are the value. Checkbox
  // returns true only on the click that changes it, so flipping the bit is enough: 0x83 becomes
  // 0x03, and the next click brings 0x83 back.
  const auto bass_on = [](std::uint8_t& byte) {
    bool on = (byte & 0x80) != 0;
    if (ImGui::Checkbox("Bass On", &on)) byte = std::uint8_t(byte ^ 0x80);
  };
  if (cntt != nullptr) {
    // The flag is masked off so that the list sees the bare value. The result goes back through
    // with_ntt_value, since assigning it directly would clear Bass On.
    std::uint8_t value = *cntt & 0x7F;
    pick("ntt", range, value, ntt_labels(true, rule.ntr, true), 140.0f);
    *cntt = with_ntt_value(*cntt, value);
    ImGui::SameLine();
    bass_on(*cntt);
    ImGui::SameLine();
    ImGui::TextUnformatted("(Cntt)");
  } else if (sff2) {
    // With no Cntt the SFF2 rule's own byte is edited, split into value and flag in the same way.
    std::uint8_t value = rule.ntt & 0x7F;
    pick("ntt", range, value, ntt_labels(true, rule.ntr, false), 140.0f);
    rule.ntt = with_ntt_value(rule.ntt, value);
    ImGui::SameLine();
    bass_on(rule.ntt);
  } else {
    // Outside SFF2 the whole byte is the value, so nothing is masked and no Bass On box is drawn.
    pick("ntt", range, rule.ntt, ntt_labels(false, rule.ntr, false), 140.0f);
  }
  keep_in_row(160.0f);
  ImGui::TextUnformatted("High Key");
  ImGui::SameLine();
  pick("hk", range, rule.high_key, NOTE_NAMES, 50.0f);
  keep_in_row(260.0f);
  ImGui::TextUnformatted("Пределы");
  ImGui::SameLine();
  note_drag("low", rule.note_low_limit);
  ImGui::SameLine();
  ImGui::TextUnformatted("–");
  ImGui::SameLine();
  note_drag("high", rule.note_high_limit);
  keep_in_row(200.0f);
  ImGui::TextUnformatted("RTR");
  ImGui::SameLine();
  pick("rtr", range, rule.rtr, RTR_NAMES, 150.0f);
  ImGui::PopID();
}

}  // namespace

// Draws the rule of the selected part in the selected section. The widgets change copies of the
// rule and its Cntt, and commit_rule receives those copies at the end together with the target
// they were read from.
void StyleEditor::casm_ui() {
  if (!doc) return;
  const auto target = casm_target(doc->style, section, part);
  if (!target) return;
  // Only the Rule state goes on to the editor below. Two states offer a single button that creates
  // what is absent, and NoRule draws nothing.
  switch (target->state) {
    case CasmTarget::State::NoCasm:
      ImGui::TextUnformatted("В стиле нет CASM: каналы 9–16 играют по правилам Yamaha по умолчанию.");
      if (button("Создать CASM", true, "CSEG на каждую секцию с правилами по умолчанию для каналов 9–16")) create_casm();
      return;
    case CasmTarget::State::NotInSection:
      ImGui::TextUnformatted(not_in_section_text(part, target->section_name).c_str());
      if (ImGui::Button("Добавить канал в CSEG секции")) add_part_channel();
      return;
    case CasmTarget::State::NoRule:
      return;
    case CasmTarget::State::Rule:
      break;
  }

  sty_format::casm::CsegItem edited = target->rule;
  std::optional<std::uint8_t> cntt = target->cntt;
  // A reference into the copy: whatever the widgets below write to common is already part of
  // edited.
  auto& common = *sty_format::casm::edited_common(edited);
  if (const std::string note = target->shared_note(); !note.empty()) coloured(note, kHintGrey, true);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(target->source_text().c_str());
  ImGui::SameLine();
  ImGui::TextUnformatted("Исходный аккорд:");
  ImGui::SameLine();
  pick("casm_root", common.source_root, NOTE_NAMES, 50.0f);
  ImGui::SameLine();
  pick("casm_chord", common.source_chord, CHORD_NAMES, 90.0f);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Играет при корне:");
  for (unsigned n = 0; n < 12; ++n) {
    keep_in_row(50.0f);
    // A ticked box means "plays", although the field is called a mute. The local bool is only for
    // display; a click flips the bit in the mask itself.
    bool on = mask_bit(common.note_mute, n);
    ImGui::PushID(int(n));
    if (ImGui::Checkbox(std::string(NOTE_NAMES[n]).c_str(), &on)) flip_mask_bit(common.note_mute, n);
    ImGui::PopID();
  }

  if (ImGui::TreeNode("Играет при типах аккордов (mute по аккордам)")) {
    // EndTable may be called only when BeginTable returned true. Cells fill row by row, so type 16
    // lands in the third row, third column.
    if (ImGui::BeginTable("##chord_types", 7, ImGuiTableFlags_SizingFixedFit)) {
      for (unsigned t = 0; t < CHORD_NAMES.size(); ++t) {
        ImGui::TableNextColumn();
        bool on = mask_bit(common.chord_mute, t);
        ImGui::PushID(int(t));
        if (ImGui::Checkbox(std::string(CHORD_NAMES[t]).c_str(), &on)) flip_mask_bit(common.chord_mute, t);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    // Autostart is bit 34 of the same mask that holds the chord types, so it is read and flipped
    // just as they are.
    bool autostart = mask_bit(common.chord_mute, 34);
    if (ImGui::Checkbox("Autostart (играет до первого аккорда)", &autostart)) flip_mask_bit(common.chord_mute, 34);
    ImGui::TreePop();
  }

  // Null tells a row to edit the rule's own NTT. Only the middle row, or the single row of a Ctab,
  // is given the Cntt.
  std::uint8_t* cntt_value = cntt ? &*cntt : nullptr;
  if (auto* item = std::get_if<sty_format::casm::Ctb2>(&edited)) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Средний диапазон (SFF2):");
    ImGui::SameLine();
    note_drag("middle_low", item->middle_low);
    ImGui::SameLine();
    ImGui::TextUnformatted("–");
    ImGui::SameLine();
    note_drag("middle_high", item->middle_high);
    ImGui::SameLine();
    coloured("ниже — «низкие», выше — «высокие» ноты; 0–127 = один диапазон", kHintGrey);
    // Which groups appear is decided from the rule as read this frame, not from the copy being
    // dragged, so rows do not come and go halfway through drawing.
    const auto& shown = std::get<sty_format::casm::Ctb2>(target->rule);
    if (low_group_shown(shown)) {
      bold("Низкие");
      casm_rule_row(item->low, 0, true, nullptr);
    }
    bold("Средние");
    casm_rule_row(item->middle, 1, true, cntt_value);
    if (high_group_shown(shown)) {
      bold("Высокие");
      casm_rule_row(item->high, 2, true, nullptr);
    }
  } else if (auto* old = std::get_if<sty_format::casm::Ctab>(&edited)) {
    casm_rule_row(old->rule, 1, false, cntt_value);
  }

  const bool copy_to_all = button("Применить правила канала ко всем секциям", true,
                                  "Скопировать эти правила в запись того же исходного канала во всех CSEG");
  // Runs on every frame that gets here, edited or not, which is why it needs the original target
  // beside the copies.
  commit_rule({doc->style, doc->history}, *target, edited, cntt, copy_to_all);
}

}  // namespace style_editor
