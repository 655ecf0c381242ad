#pragma once
// Moving a pattern note, written over the rule's source chord, to fit the chord the player holds.
// Runs on the audio thread for every transformed note-on: fixed-size work, no allocation.

#include <array>
#include <cstdint>

#include "style-engine/chord.h"

namespace style_engine::transform {

using u8 = std::uint8_t;

// NTR: how the chord root moves the pattern.
inline constexpr u8 ROOT_TRANS = 0;
inline constexpr u8 ROOT_FIXED = 1;
inline constexpr u8 GUITAR = 2;
// NTT: how each note maps into the chord. 1 Melody, 2 Chord, 3-10 the minor rules, 11 any guitar mode.
inline constexpr u8 BYPASS = 0;
inline constexpr u8 MELODY = 1;
inline constexpr u8 CHORD = 2;
inline constexpr u8 GUITAR_NTT = 11;

// The transformation of one note range of a channel.
struct RangeRule {
  bool bass = false;  // the source root follows the bass of an on-bass chord
  u8 ntr = ROOT_FIXED;
  u8 rtr = 1;         // 0-5: what sounding notes do on a chord change
  u8 ntt = BYPASS;
  u8 high_key = 0;    // 0-11: where the pattern's octave breaks
  u8 note_low = 0;    // note limits; ignored when low is above high
  u8 note_high = 127;
  bool operator==(const RangeRule&) const = default;
};

// One channel's CASM rule, normalised.
struct ChannelRule {
  std::uint64_t chord_mask = ~std::uint64_t{0};  // bit t: plays while the chord has type t
  std::uint16_t note_mask = 0xFFF;               // bit k: plays while the chord root is pitch class k
  u8 source_channel = 0;
  u8 dest_channel = 0;
  u8 source_root = 0;  // the chord the pattern is written in
  u8 source_type = chord::MAJ7;
  u8 low_border = 0;    // keys below use range 0
  u8 high_border = 127; // keys above use range 2 (when below 127)
  std::array<RangeRule, 3> ranges{};
  bool plays_unchorded = false;
  bool operator==(const ChannelRule&) const = default;

  // The range a key belongs to.
  const RangeRule& range_of(u8 key) const;
  // The key to play for the pattern key over the held chord, 0-127.
  u8 transform(u8 key, const chord::Chord& chord) const;
};

// The degree (semitones above the source root, 0-11) moved from the source type's scale to the target's,
// placed at most 6 below or 5 above it.
int melody(int degree, u8 source_type, u8 target_type);

// The important tones of a chord type, sorted by function: at most five.
struct ImportantTones {
  std::array<chord::Tone, 5> tones{};
  u8 count = 0;

  const chord::Tone* begin() const { return tones.data(); }
  const chord::Tone* end() const { return tones.data() + count; }
};

ImportantTones important(u8 type);

}  // namespace style_engine::transform
