#pragma once
// The CASM panel's rules: its label tables and texts, what the panel edits for the selected section and part (the
// section's CSEG, the part's rule item and Cntt value), the commit of an edited rule, and the structural actions
// (a new CASM, the part's channel added to the section's CSEG).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editing/style_part.h"
#include "style-engine/chord.h"
#include "sty-format/style.h"

namespace style_editor::editor {

using Labels = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 3> NTR_NAMES{"Root Trans", "Root Fixed", "Guitar"};
inline constexpr std::array<std::string_view, 6> NTT_SFF1_NAMES{"Bypass", "Melody", "Chord", "Bass", "Melodic Minor",
                                                                 "Harmonic Minor"};
inline constexpr std::array<std::string_view, 11> NTT_SFF2_NAMES{
    "Bypass",         "Melody",       "Chord",   "Melodic Minor", "Melodic Minor 5th", "Harmonic Minor",
    "Harmonic Minor 5th", "Natural Minor", "Natural Minor 5th", "Dorian",        "Dorian 5th"};
inline constexpr std::array<std::string_view, 3> NTT_GUITAR_NAMES{"All-Purpose", "Stroke", "Arpeggio"};
inline constexpr std::array<std::string_view, 6> RTR_NAMES{"Stop",      "Pitch Shift",       "Pitch Shift to Root",
                                                           "Retrigger", "Retrigger to Root", "Note Generator"};
inline constexpr Labels NOTE_NAMES{style_engine::chord::ROOT_NAMES};
inline constexpr Labels CHORD_NAMES{style_engine::chord::TYPE_NAMES.data(), style_engine::chord::TYPE_COUNT};

// A pick's text: the table's entry, or "?" and two upper-case hex digits beyond it ("?1C").
std::string pick_text(std::uint8_t value, Labels table);
// A note number as its name, octave and number: "C3 (60)".
std::string note_text(std::uint8_t note);

// The NTR labels of a rule row: "Guitar" only for SFF2 items.
constexpr Labels ntr_labels(bool sff2) { return Labels(NTR_NAMES).first(sff2 ? 3 : 2); }
// The NTT labels of a rule row: a Cntt value and SFF2 rows have the SFF2 table, a guitar row (NTR 2) without Cntt its
// own, SFF1 rows theirs.
constexpr Labels ntt_labels(bool sff2, std::uint8_t ntr, bool cntt) {
  if (cntt) return NTT_SFF2_NAMES;
  if (!sff2) return NTT_SFF1_NAMES;
  return ntr == 2 ? Labels(NTT_GUITAR_NAMES) : Labels(NTT_SFF2_NAMES);
}
// An SFF2 item's low and high groups are shown when its middle range leaves room below or above it.
constexpr bool low_group_shown(const sty_format::casm::Ctb2& item) { return item.middle_low != 0; }
constexpr bool high_group_shown(const sty_format::casm::Ctb2& item) { return item.middle_high != 127; }

// "Канал {} не участвует в секции {} (в её CSEG его нет — канал молчит)."
std::string not_in_section_text(std::uint8_t part, std::string_view section);

// An NTT byte with bits 0-6 set to the value, bit 7 (the bass flag) kept.
constexpr std::uint8_t with_ntt_value(std::uint8_t byte, std::uint8_t value) {
  return std::uint8_t((byte & 0x80) | (value & 0x7F));
}
// Bit n of a big-endian mask (bit 0 in the last byte), and the mask with that bit flipped.
bool mask_bit(std::span<const std::uint8_t> mask, unsigned bit);
void flip_mask_bit(std::span<std::uint8_t> mask, unsigned bit);

// What the panel shows for the selected section and part, derived from the style each frame.
struct CasmTarget {
  enum class State { NoCasm, NotInSection, NoRule, Rule };
  State state = State::NoCasm;
  std::size_t section = 0;          // min(section, sections - 1)
  std::string section_name;
  std::uint8_t part_channel = 8;
  std::uint8_t source = 8;          // the first source channel (state NoRule or Rule)
  std::vector<std::string> shared;  // the CSEG's section names
  sty_format::casm::CsegItem rule;  // the rule item: a Ctab or Ctb2
  std::optional<std::uint8_t> cntt; // the first Cntt item's NTT for the source channel

  // "CSEG общий для: {}. Правка выделит для «{}» свой CSEG." when the CSEG names more than one section; empty else.
  std::string shared_note() const;
  // "Источник: канал {} → {} «{}»".
  std::string source_text() const;
};

// None without sections.
std::optional<CasmTarget> casm_target(const sty_format::Style& style, std::size_t section, std::uint8_t part);

// Records an edited rule (and Cntt value) of the target: merged as "CASM" under "casm{section}:{source}", or as
// "CASM во все секции" with the copy to every CSEG. The section gets a CSEG of its own first.
void commit_rule(const OpenStyle& open, const CasmTarget& target, const sty_format::casm::CsegItem& edited,
                 std::optional<std::uint8_t> edited_cntt, bool copy_to_all);

// The style with a new CASM in front of its blocks: a CSEG per playable section with the eight default rules,
// "Ctab" items when its first SFF marker is "SFF1", else "Ctb2".
void add_default_casm(sty_format::Style& style);

}  // namespace style_editor::editor
