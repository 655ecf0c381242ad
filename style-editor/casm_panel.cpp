/*
 * Finds the CASM rule that governs one part in one section, puts it into words for the panel and
 * writes an edited rule back through the undo history. casm_target copies what it finds into a
 * CasmTarget, whose state tells how far the search came. commit_rule takes that target together
 * with the edited item and looks the rule up again in the style, since the target holds copies.
 * Both search with first_fed_by and so agree on which item is meant. A style without CASM can be
 * given a default block by add_default_casm.
 */
#include "style-editor/casm_panel.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text.h"
#include "sty-format/casm_rules.h"
#include "style-editor/panel.h"

namespace style_editor::editor {

namespace {

using sty_format::casm::Casm;
using sty_format::casm::Cntt;
using sty_format::casm::common_of;
using sty_format::casm::Cseg;
using sty_format::casm::CsegItem;

// The first channel item of the items fed by the source channel.
template <typename Items>
auto first_fed_by(Items& items, std::uint8_t source) {
  // Items without common fields are skipped, so a found item always has them; commit_rule relies
  // on this. As a template it serves both the const lists of casm_target and the editable ones of
  // commit_rule.
  return std::find_if(items.begin(), items.end(), [&](const CsegItem& item) {
    const auto* common = common_of(item);
    return common != nullptr && common->source_channel == source;
  });
}

}  // namespace

// A value past the table is shown in hex, 31 as "?1F", so unknown settings stay readable.
std::string pick_text(std::uint8_t value, Labels table) {
  if (value < table.size()) return std::string(table[value]);
  return fmt::format("?{:02X}", value);
}

// The octave is note / 12 - 2, so note 60 falls in octave 3 and note 0 in octave -2.
std::string note_text(std::uint8_t note) {
  return fmt::format("{}{} ({})", NOTE_NAMES[note % 12], int(note / 12) - 2, note);
}

std::string not_in_section_text(std::uint8_t part, std::string_view section) {
  return fmt::format("Канал {} не участвует в секции {} (в её CSEG его нет — канал молчит).", part + 9, section);
}

// Bit 0 is the lowest bit of the last byte. In a 2-byte mask, bit 10 gives byte 2 - 1 - 1 = 0 and
// bit 2 within it. Bits beyond the mask read as not set.
bool mask_bit(std::span<const std::uint8_t> mask, unsigned bit) {
  if (bit / 8 >= mask.size()) return false;
  return (mask[mask.size() - 1 - bit / 8] >> (bit % 8) & 1) != 0;
}

// Must find the byte exactly as mask_bit does. Bits beyond the mask are ignored.
void flip_mask_bit(std::span<std::uint8_t> mask, unsigned bit) {
  if (bit / 8 >= mask.size()) return;
  mask[mask.size() - 1 - bit / 8] ^= std::uint8_t(1u << (bit % 8));
}

// A group with a single section needs no notice, because editing it affects no other.
std::string CasmTarget::shared_note() const {
  if (shared.size() < 2) return {};
  return fmt::format("CSEG общий для: {}. Правка выделит для «{}» свой CSEG.", fmt::join(shared, ", "), section_name);
}

std::string CasmTarget::source_text() const {
  const auto* item = common_of(rule);
  std::string name;
  if (item != nullptr) {
    name = ::common::text::from_utf8_lossy(std::string_view(reinterpret_cast<const char*>(item->name.data()), item->name.size()));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\0')) name.pop_back();
  }
  return fmt::format("Источник: канал {} → {} «{}»", source + 1, part_channel + 1, name);
}

std::optional<CasmTarget> casm_target(const sty_format::Style& style, std::size_t section, std::uint8_t part) {
  if (style.sections.empty()) return std::nullopt;
  CasmTarget target;
  // An index past the end falls back to the last section, 12 to 9 in a style of ten.
  target.section = std::min(section, style.sections.size() - 1);
  target.section_name = style.sections[target.section].name;
  target.part_channel = std::uint8_t(part + 8);
  const Casm* casm = style.casm();
  if (casm == nullptr) return target;
  const auto sources = style.sources_for(target.section_name, target.part_channel);
  if (sources.empty()) {
    target.state = CasmTarget::State::NotInSection;
    return target;
  }
  // When several source channels feed the part, the first one is used for the rule, the Cntt and
  // any later edit.
  target.source = sources.front();
  // Set before the remaining lookups, so each early return below reports it; only a copied rule
  // raises the state to Rule.
  target.state = CasmTarget::State::NoRule;
  const Cseg* cseg = casm->group_of(target.section_name);
  if (cseg == nullptr) return target;
  target.shared = cseg->parts();
  const auto rule = first_fed_by(cseg->items, target.source);
  if (rule == cseg->items.end()) return target;
  target.rule = *rule;
  target.state = CasmTarget::State::Rule;
  for (const auto& item : cseg->items)
    if (const auto* cntt = std::get_if<Cntt>(&item); cntt != nullptr && cntt->channel == target.source) {
      target.cntt = cntt->ntt;
      break;
    }
  return target;
}

void commit_rule(const OpenStyle& open, const CasmTarget& target, const CsegItem& edited,
                 std::optional<std::uint8_t> edited_cntt, bool copy_to_all) {
  if (target.state != CasmTarget::State::Rule) return;
  // The separate Cntt value counts only if the target had one and the caller passes one, so an
  // edit never adds a Cntt item.
  const bool changed = edited != target.rule || (target.cntt && edited_cntt && *edited_cntt != *target.cntt);
  if (!changed && !copy_to_all) return;
  const auto* edited_part = common_of(edited);
  if (edited_part == nullptr) return;

  // Captures locals by reference, so the history must run it before commit_rule returns.
  const auto change = [&](sty_format::Style& style) {
    Casm* casm = style.casm();
    if (casm == nullptr) return;
    if (changed) {
      // Gives the section a CSEG of its own first, so that sections sharing the old one keep their
      // rule. The item is searched for again in the list that isolate returns.
      auto& items = casm->isolate(target.section_name);
      if (const auto rule = first_fed_by(items, target.source); rule != items.end()) *rule = edited;
      if (target.cntt && edited_cntt)
        for (auto& item : items)
          if (auto* cntt = std::get_if<Cntt>(&item); cntt != nullptr && cntt->channel == target.source)
            cntt->ntt = *edited_cntt;
    }
    if (!copy_to_all) return;
    // Each CSEG's first item of the source channel takes the rule when it is of the same kind and feeds the same
    // part; it keeps its own channels.
    for (auto& entry : casm->entries) {
      auto* cseg = std::get_if<Cseg>(&entry);
      if (cseg == nullptr) continue;
      const auto rule = first_fed_by(cseg->items, target.source);
      if (rule == cseg->items.end() || rule->index() != edited.index()) continue;
      const auto* kept = common_of(*rule);
      if (kept->dest_channel != edited_part->dest_channel) continue;
      // Saved before the assignment, because kept points into the item that is about to be
      // overwritten.
      const std::uint8_t source = kept->source_channel, dest = kept->dest_channel;
      *rule = edited;
      auto* common = sty_format::casm::edited_common(*rule);
      common->source_channel = source;
      common->dest_channel = dest;
    }
  };
  // Copying to all sections is an edit of its own, while single edits carry a key such as
  // "casm3:9" for section 3 and source 9, so only edits of the same rule share one.
  if (copy_to_all)
    open.history.edit(open.style, "CASM во все секции", change);
  else
    open.history.edit_merge(open.style, "CASM", fmt::format("casm{}:{}", target.section, target.source), change);
}

void add_default_casm(sty_format::Style& style) {
  const auto marker = std::find_if(style.sections.begin(), style.sections.end(),
                                   [](const auto& s) { return s.name == "SFF1" || s.name == "SFF2"; });
  // The first SFF marker decides the kind of the default items; without a marker they are made as
  // for SFF2.
  const bool sff1 = marker != style.sections.end() && marker->name == "SFF1";
  Casm casm;
  for (const auto& section : style.sections) {
    if (sty_format::is_setup_section(section.name)) continue;
    auto& items = casm.isolate(section.name);
    // Each playing section gets eight items, channels 8 to 15, each feeding the channel of the
    // same number.
    for (std::uint8_t channel = 8; channel < 16; ++channel)
      items.push_back(sty_format::casm::default_channel_item(channel, channel, sff1));
  }
  // Goes in front of the other blocks and replaces none of them, so the caller should use it on a
  // style without CASM.
  style.blocks.insert(style.blocks.begin(), std::move(casm));
}

}  // namespace style_editor::editor
