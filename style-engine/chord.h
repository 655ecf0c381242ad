#pragma once
// Chords of the left hand: the 34 chord types, recognition from held keys in four fingering modes, and
// chord names. Recognition is table compares only: it runs on the audio thread and allocates nothing.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace style_engine::chord {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// The function of a chord tone. Third also stands for the fourth or second of suspended chords, Seventh
// for the sixth of sixth chords.
enum class Func : u8 { Root = 0, Third = 1, Fifth = 2, Seventh = 3, Ninth = 4, Eleventh = 5, Thirteenth = 6 };

struct Tone {
  Func func = Func::Root;
  u8 semitone = 0;  // above the root
  bool operator==(const Tone&) const = default;
};

// One chord type: its tones in table order and the seven-degree scale that melodies follow over it.
struct ChordType {
  std::array<Tone, 5> tones{};
  u8 count = 0;
  std::array<u8, 7> scale{};

  constexpr std::span<const Tone> tone_list() const { return {tones.data(), count}; }
  // The semitone of the tone with this function, when the type has one.
  constexpr std::optional<u8> semitone_of(Func func) const {
    for (u8 i = 0; i < count; ++i)
      if (tones[i].func == func) return tones[i].semitone;
    return std::nullopt;
  }
};

inline constexpr u8 TYPE_COUNT = 34;
inline constexpr u8 CANCEL = 34;  // the chord type that tells the accompaniment no chord is held
inline constexpr u8 MAJ7 = 2;     // read in place of any type not below 34

// Fingering modes, as the player's setting numbers them.
inline constexpr u8 MULTI_FINGER = 0;
inline constexpr u8 FINGERED = 1;
inline constexpr u8 FINGERED_ON_BASS = 2;
inline constexpr u8 SINGLE_FINGER = 3;

namespace detail {
constexpr ChordType row(std::initializer_list<Tone> tones, std::array<u8, 7> scale) {
  ChordType type;
  for (const Tone& tone : tones) type.tones[type.count++] = tone;
  type.scale = scale;
  return type;
}
constexpr Tone R{Func::Root, 0};
constexpr Tone third(u8 s) { return {Func::Third, s}; }
constexpr Tone fifth(u8 s) { return {Func::Fifth, s}; }
constexpr Tone seventh(u8 s) { return {Func::Seventh, s}; }
constexpr Tone ninth(u8 s) { return {Func::Ninth, s}; }
constexpr Tone eleventh(u8 s) { return {Func::Eleventh, s}; }
constexpr Tone thirteenth(u8 s) { return {Func::Thirteenth, s}; }
}  // namespace detail

// Indexed by chord type.
inline constexpr std::array<ChordType, TYPE_COUNT> TYPES = [] {
  using namespace detail;
  return std::array<ChordType, TYPE_COUNT>{
      row({R, third(4), fifth(7)}, {0, 2, 4, 5, 7, 9, 11}),                                // 0 Maj
      row({R, third(4), fifth(7), seventh(9)}, {0, 2, 4, 5, 7, 9, 11}),                    // 1 Maj6
      row({R, third(4), fifth(7), seventh(11)}, {0, 2, 4, 5, 7, 9, 11}),                   // 2 Maj7
      row({R, third(4), fifth(7), seventh(11), eleventh(6)}, {0, 2, 4, 6, 7, 9, 11}),      // 3 Maj7#11
      row({R, third(4), fifth(7), ninth(2)}, {0, 2, 4, 5, 7, 9, 11}),                      // 4 Maj(9)
      row({R, third(4), fifth(7), seventh(11), ninth(2)}, {0, 2, 4, 5, 7, 9, 11}),         // 5 Maj7(9)
      row({R, third(4), fifth(7), seventh(9), ninth(2)}, {0, 2, 4, 5, 7, 9, 11}),          // 6 Maj6(9)
      row({R, third(4), fifth(8)}, {0, 2, 4, 5, 8, 9, 11}),                                // 7 aug
      row({R, third(3), fifth(7)}, {0, 2, 3, 5, 7, 8, 10}),                                // 8 min
      row({R, third(3), fifth(7), seventh(9)}, {0, 2, 3, 5, 7, 9, 10}),                    // 9 min6
      row({R, third(3), fifth(7), seventh(10)}, {0, 2, 3, 5, 7, 9, 10}),                   // 10 min7
      row({R, third(3), fifth(6), seventh(10)}, {0, 1, 3, 5, 6, 8, 10}),                   // 11 min7b5
      row({R, third(3), fifth(7), ninth(2)}, {0, 2, 3, 5, 7, 8, 10}),                      // 12 min(9)
      row({R, third(3), fifth(7), seventh(10), ninth(2)}, {0, 2, 3, 5, 7, 9, 10}),         // 13 min7(9)
      row({R, third(3), fifth(7), seventh(10), eleventh(5)}, {0, 2, 3, 5, 7, 9, 10}),      // 14 min7(11)
      row({R, third(3), fifth(7), seventh(11)}, {0, 2, 3, 5, 7, 9, 11}),                   // 15 minMaj7
      row({R, third(3), fifth(7), seventh(11), ninth(2)}, {0, 2, 3, 5, 7, 9, 11}),         // 16 minMaj7(9)
      row({R, third(3), fifth(6)}, {0, 2, 3, 5, 6, 8, 9}),                                 // 17 dim
      row({R, third(3), fifth(6), seventh(9)}, {0, 2, 3, 5, 6, 8, 9}),                     // 18 dim7
      row({R, third(4), fifth(7), seventh(10)}, {0, 2, 4, 5, 7, 9, 10}),                   // 19 7th
      row({R, third(5), fifth(7), seventh(10)}, {0, 2, 5, 5, 7, 9, 10}),                   // 20 7sus4
      row({R, third(4), fifth(6), seventh(10)}, {0, 2, 4, 5, 6, 9, 10}),                   // 21 7b5
      row({R, third(4), fifth(7), seventh(10), ninth(2)}, {0, 2, 4, 5, 7, 9, 10}),         // 22 7(9)
      row({R, third(4), fifth(7), seventh(10), eleventh(6)}, {0, 2, 4, 6, 7, 9, 10}),      // 23 7#11
      row({R, third(4), fifth(7), seventh(10), thirteenth(9)}, {0, 2, 4, 5, 7, 9, 10}),    // 24 7(13)
      row({R, third(4), fifth(7), seventh(10), ninth(1)}, {0, 1, 4, 5, 7, 9, 10}),         // 25 7(b9)
      row({R, third(4), fifth(7), seventh(10), thirteenth(8)}, {0, 2, 4, 5, 7, 8, 10}),    // 26 7(b13)
      row({R, third(4), fifth(7), seventh(10), ninth(3)}, {0, 3, 4, 5, 7, 8, 10}),         // 27 7(#9)
      row({R, third(4), fifth(8), seventh(11)}, {0, 2, 4, 5, 8, 9, 11}),                   // 28 Maj7aug
      row({R, third(4), fifth(8), seventh(10)}, {0, 2, 4, 5, 8, 9, 10}),                   // 29 7aug
      row({R}, {0, 2, 0, 5, 7, 9, 11}),                                                    // 30 1+8
      row({R, fifth(7)}, {0, 2, 7, 5, 7, 9, 11}),                                          // 31 1+5
      row({R, third(5), fifth(7)}, {0, 2, 5, 5, 7, 9, 11}),                                // 32 sus4
      row({R, third(2), fifth(7)}, {0, 2, 2, 5, 7, 9, 11}),                                // 33 1+2+5
  };
}();

// Display names by chord type; the 35th, "cancel", is type 34.
inline constexpr std::array<std::string_view, TYPE_COUNT + 1> TYPE_NAMES = {
    "Maj",     "Maj6",       "Maj7",     "Maj7#11",  "Maj(9)",  "Maj7(9)", "Maj6(9)", "aug",    "min",
    "min6",    "min7",       "min7b5",   "min(9)",   "min7(9)", "min7(11)", "minMaj7", "minMaj7(9)",
    "dim",     "dim7",       "7th",      "7sus4",    "7b5",     "7(9)",    "7#11",    "7(13)",  "7(b9)",
    "7(b13)",  "7(#9)",      "Maj7aug",  "7aug",     "1+8",     "1+5",     "sus4",    "1+2+5",  "cancel"};

inline constexpr std::array<std::string_view, 12> ROOT_NAMES = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                                "F#", "G",  "G#", "A",  "Bb", "B"};

// The table row of a chord type; a type not below 34 reads the row of "Maj7".
constexpr const ChordType& type_row(u8 type) { return TYPES[type < TYPE_COUNT ? type : MAJ7]; }

// The non-negative remainder of value mod 12.
constexpr int mod12(int value) { return ((value % 12) + 12) % 12; }

struct Chord {
  u8 root = 0;  // pitch class, 0 = C
  u8 type = 0;  // 0-33, or CANCEL
  u8 bass = 0;  // pitch class
  bool operator==(const Chord&) const = default;

  // "C", "Cm", "CMaj7", "C7/E", "cancel"; builds a string, for the GUI only.
  std::string name() const;
};

// A set of pitch classes as a 12-bit mask, bit k = pitch class k.
constexpr u16 pitch_class_set(const ChordType& type, u8 root) {
  u16 set = 0;
  for (const Tone& tone : type.tone_list()) set |= u16(1u << ((tone.semitone + root) % 12));
  return set;
}

// The chord (root, type) whose pitch classes are exactly the set, or nothing; among several readings
// the first in table order wins unless a later one has the preferred root.
std::optional<std::pair<u8, u8>> match_set(u16 set, u8 preferred);

// The chord the keys (ascending, 0-127) give in the fingering mode, or nothing.
std::optional<Chord> recognize(std::span<const u8> keys, u8 mode);

// The held keys of the chord zone, one flag per MIDI key.
struct ChordZone {
  static constexpr std::size_t MAX_KEYS = 16;  // only the lowest held keys count
  std::array<u8, 128> keys{};

  std::optional<Chord> recognize(u8 mode) const;
};

}  // namespace style_engine::chord
