/*
 * Builds a channel item from the default rule table and gives write access to the common fields of
 * an existing one.
 */
#include "sty-format/casm_rules.h"

#include <algorithm>

namespace sty_format::casm {

CsegItem default_channel_item(u8 source, u8 part, bool sff1) {
  const u8 dest = std::clamp<u8>(part, 8, 15);
  // The clamp keeps the index within 0-7: part 3 uses the first rule, part 20 the last.
  const DefaultRule& d = DEFAULT_CASM_RULES[dest - 8];
  ChannelCommon common;
  common.source_channel = source;
  common.name = d.name;
  common.dest_channel = dest;
  common.editable = 0;
  common.note_mute = {0x0F, 0xFF};
  common.chord_mute = {d.chord_mute_first, 0xFF, 0xFF, 0xFF, 0xFF};
  common.source_root = 0;
  common.source_chord = 2;
  // The single rest byte is needed: without it the item would fall below Ctab::kMinSize and be
  // read back as Other.
  if (sff1) return Ctab{common, {d.ntr, d.ctab_ntt, d.high_key, d.note_low_limit, 127, d.rtr}, {0x00}};
  const RangeRule rule{d.ntr, d.ctb2_ntt, d.high_key, d.note_low_limit, 127, d.rtr};
  return Ctb2{common, 0, 127, rule, rule, rule, {0, 0, 0, 0, 0x80, 0, 0}};
}

ChannelCommon* edited_common(CsegItem& item) {
  if (auto* ctab = std::get_if<Ctab>(&item)) return &ctab->common;
  if (auto* ctb2 = std::get_if<Ctb2>(&item)) return &ctb2->common;
  return nullptr;
}

}  // namespace sty_format::casm
