#pragma once
// The channel rules a new CASM gives the accompaniment parts, and the common fields of a channel item for editing.

#include <array>
#include <cstdint>

#include "sty-format/casm.h"

namespace sty_format::casm {

// The rule of each accompaniment part (channels 8-15, in order): played on every root and chord type, the drums also
// before the first chord.
struct DefaultRule {
  std::array<u8, 8> name;
  u8 chord_mute_first;  // the first chord-mute byte; the other four are FF
  u8 ntr;
  u8 ctab_ntt;  // NTT of an SFF1 item
  u8 ctb2_ntt;  // NTT of an SFF2 item: bit 7 is the bass flag
  u8 high_key;
  u8 note_low_limit;
  u8 rtr;
};

inline constexpr std::array<DefaultRule, 8> DEFAULT_CASM_RULES{{
    {{'S', 'u', 'b', 'R', 'h', 'y', 't', 'h'}, 0x07, 1, 0, 0x00, 6, 0, 1},
    {{'R', 'h', 'y', 't', 'h', 'm', ' ', ' '}, 0x07, 1, 0, 0x00, 6, 0, 1},
    {{'B', 'a', 's', 's', ' ', ' ', ' ', ' '}, 0x03, 0, 3, 0x81, 8, 28, 2},
    {{'C', 'h', 'o', 'r', 'd', '1', ' ', ' '}, 0x03, 1, 2, 0x02, 7, 0, 1},
    {{'C', 'h', 'o', 'r', 'd', '2', ' ', ' '}, 0x03, 1, 2, 0x02, 7, 0, 1},
    {{'P', 'a', 'd', ' ', ' ', ' ', ' ', ' '}, 0x03, 1, 2, 0x02, 7, 0, 1},
    {{'P', 'h', 'r', 'a', 's', 'e', '1', ' '}, 0x03, 0, 1, 0x01, 7, 0, 1},
    {{'P', 'h', 'r', 'a', 's', 'e', '2', ' '}, 0x03, 0, 1, 0x01, 7, 0, 1},
}};

// The default rule of part 8-15 (clamped) as a channel item fed by the source channel: a 27-byte "Ctab" for SFF1, a
// 47-byte "Ctb2" with one range 0-127 otherwise. Source chord C Maj7.
CsegItem default_channel_item(u8 source, u8 part, bool sff1);

// The common fields of a "Ctab" or "Ctb2" item, to edit; nothing for any other item.
ChannelCommon* edited_common(CsegItem& item);

}  // namespace sty_format::casm
