// Chord recognition in the four fingering modes, and chord names.

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/chord.h"

namespace style_engine::chord {

// This overload sits outside the unnamed namespace because GoogleTest finds it by
// argument-dependent lookup, which searches the namespace of Chord. The int casts matter: a u8
// streamed directly would print as a character, not as a number.
void PrintTo(const Chord& c, std::ostream* os) {
  *os << "{root " << int(c.root) << " type " << int(c.type) << " bass " << int(c.bass) << "}";
}

namespace {

using Keys = std::vector<u8>;

// Both overloads return an optional so that an expected chord and std::nullopt can stand in the
// same table column and compare directly with what recognize returns.
std::optional<Chord> chord(u8 root, u8 type, u8 bass) { return Chord{root, type, bass}; }
// The bass defaults to the root. Outside FINGERED_ON_BASS an inversion is not kept: E-G-C, with E
// lowest, is still expected as root 0, bass 0.
std::optional<Chord> chord(u8 root, u8 type) { return Chord{root, type, root}; }

// The index is unchecked, so mode must be 0 to 3. These names also become part of test names,
// where GoogleTest accepts only letters, digits and underscores.
const char* mode_name(u8 mode) {
  static const char* names[] = {"MultiFinger", "Fingered", "FingeredOnBass", "SingleFinger"};
  return names[mode];
}

// Every type at every root in root position: the root at C3 + root, the other tones in the octave above.
class RootPosition : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

// Checks each table row against recognize itself: the row's tones are turned into held keys, and
// the same row must come back as the type.
TEST_P(RootPosition, ReadsTheTypeOnItsRoot) {
  const auto [type, root, mode] = GetParam();
  const ChordType& row = TYPES[std::size_t(type)];
  // The root is the lowest key, so the bass equals the root and FINGERED_ON_BASS must give the
  // same chord as the other modes.
  Keys keys = {u8(48 + root)};
  for (const Tone& tone : row.tone_list())
    if (tone.semitone != 0) keys.push_back(u8(48 + root + tone.semitone));
  // The octave doubling differs from a single key only by this second key. For root 0 the keys are
  // 48 and 60; 48 alone would read as type 0.
  if (type == 30) keys.push_back(u8(48 + root + 12));
  // Keys are handed to recognize in ascending order throughout these tests, and a row need not
  // list its tones that way.
  std::sort(keys.begin(), keys.end());

  auto expected = chord(u8(root), u8(type));
  if (mode == MULTI_FINGER && type == 31) {
    // Root and fifth within an octave read as a single-finger chord on the fifth: a black root makes it
    // minor, a white one a seventh.
    const bool black_root = root == 1 || root == 3 || root == 6 || root == 8 || root == 10;
    // The upper key names the chord, and the modulo brings it back to a pitch class. Root 0 holds
    // C and G and expects G7 (root 7, type 19); root 1 holds C# and G# and expects G#m (root 8,
    // type 8).
    expected = chord(u8((root + 7) % 12), black_root ? 8 : 19);
  }
  EXPECT_EQ(recognize(keys, u8(mode)), expected);
}

// The ranges exclude their end: types 0 to 33 and modes 0 to 2, over twelve roots, make 1224
// cases. Type 34, cancel, has no row of its own and is covered by the cluster readings below, as
// is Single Finger.
INSTANTIATE_TEST_SUITE_P(AllTypes, RootPosition,
                         ::testing::Combine(::testing::Range(0, 34), ::testing::Range(0, 12), ::testing::Range(0, 3)),
                         [](const auto& info) {
                           // Each name must be unique within the suite, so it carries all three
                           // parameters, as in type19_root7_Fingered.
                           return "type" + std::to_string(std::get<0>(info.param)) + "_root" +
                                  std::to_string(std::get<1>(info.param)) + "_" + mode_name(u8(std::get<2>(info.param)));
                         });

struct Reading {
  // Shown only in failure messages, so the same text may repeat for different modes.
  const char* what;
  Keys keys;
  u8 mode;
  std::optional<Chord> expected;
};

void PrintTo(const Reading& r, std::ostream* os) { *os << r.what << " in " << mode_name(r.mode); }

class Readings : public ::testing::TestWithParam<Reading> {};

// The comparison covers root, type and bass together; an expected std::nullopt means the keys must
// give no chord at all.
TEST_P(Readings, GiveTheChord) { EXPECT_EQ(recognize(GetParam().keys, GetParam().mode), GetParam().expected); }

// Inversions, look-alike sets, the second pass and the bass taken out.
INSTANTIATE_TEST_SUITE_P(InversionsAndLookAlikes, Readings, ::testing::ValuesIn(std::vector<Reading>{
    {"E-G-C", {64, 67, 72}, FINGERED, chord(0, 0)},
    {"E-G-C", {64, 67, 72}, FINGERED_ON_BASS, chord(0, 0, 4)},
    {"E-G-C", {64, 67, 72}, MULTI_FINGER, chord(0, 0)},
    {"G-C-F", {55, 60, 65}, FINGERED, chord(0, 32)},
    {"F-G-C", {53, 55, 60}, FINGERED, chord(5, 33)},
    {"C-F-G", {60, 65, 67}, FINGERED, chord(0, 32)},
    {"E-G#-C symmetric", {64, 68, 72}, FINGERED, chord(4, 7)},
    {"G#-C-E symmetric", {56, 60, 64}, FINGERED, chord(8, 7)},
    {"Eb-F#-A-C symmetric", {63, 66, 69, 72}, FINGERED, chord(3, 18)},
    {"A-C-E-G", {57, 60, 64, 67}, FINGERED, chord(9, 10)},
    {"C-E-G-A", {60, 64, 67, 69}, FINGERED, chord(0, 1)},
    {"E-G-A-C", {64, 67, 69, 72}, FINGERED, chord(0, 1)},
    {"G-A-C-E", {55, 57, 60, 64}, FINGERED, chord(0, 1)},
    {"E-G-A-C", {64, 67, 69, 72}, FINGERED_ON_BASS, chord(0, 1, 4)},
    {"C-E-Bb second pass", {60, 64, 70}, FINGERED, chord(0, 19)},
    {"C-E-B second pass", {60, 64, 71}, FINGERED, chord(0, 2)},
    {"C-Eb-Bb-D second pass", {60, 63, 70, 74}, FINGERED, chord(0, 13)},
    {"E3-C4-G4-Bb4", {52, 60, 67, 70}, FINGERED_ON_BASS, chord(0, 19, 4)},
    {"E3-C4-G4-Bb4", {52, 60, 67, 70}, FINGERED, chord(0, 19)},
    {"F#2 below C-E-G, bass taken out", {42, 60, 64, 67}, FINGERED_ON_BASS, chord(0, 0, 6)},
    {"F#2 below C-E-G", {42, 60, 64, 67}, FINGERED, std::nullopt},
    {"two F# below C-E-G", {42, 54, 60, 64, 67}, FINGERED_ON_BASS, std::nullopt},
    {"D below C-E-G-Bb is C7(9)", {50, 60, 64, 67, 70}, FINGERED_ON_BASS, chord(0, 22, 2)},
    {"C4 + G4", {60, 67}, FINGERED, chord(0, 31)},
    {"G3 + C4 (a fourth)", {55, 60}, FINGERED, chord(0, 31)},
    {"C3 + C4", {48, 60}, FINGERED, chord(0, 30)},
    {"C alone", {60}, FINGERED, chord(0, 0)},
    {"C + E (a third)", {60, 64}, FINGERED, std::nullopt},
    {"C-C#-D", {60, 61, 62}, FINGERED, chord(0, 34)},
    {"C-C#-D", {60, 61, 62}, FINGERED_ON_BASS, chord(0, 34)},
    {"B-C-C#", {59, 60, 61}, FINGERED, chord(11, 34)},
    {"C#-C-B around the octave", {49, 60, 71}, FINGERED, chord(1, 34)},
    {"C-C#-F#: no chord, no cluster", {60, 61, 66}, FINGERED, std::nullopt},
    {"C-D-E-F#-G#: no chord", {60, 62, 64, 66, 68}, FINGERED, std::nullopt},
    {"C-C#-D in Multi Finger reads single-finger", {60, 61, 62}, MULTI_FINGER, chord(2, 10)},
    {"nothing held", {}, FINGERED, std::nullopt},
}));

// Multi Finger's single-finger reading, and Single Finger.
INSTANTIATE_TEST_SUITE_P(SingleFingerReadings, Readings, ::testing::ValuesIn(std::vector<Reading>{
    {"G", {55}, MULTI_FINGER, chord(7, 0)},
    {"F + G", {53, 55}, MULTI_FINGER, chord(7, 19)},
    {"F# + G", {54, 55}, MULTI_FINGER, chord(7, 8)},
    {"F + F# + G", {53, 54, 55}, MULTI_FINGER, chord(7, 10)},
    {"C4 + G4", {60, 67}, MULTI_FINGER, chord(7, 19)},
    {"C3 + G4, 19 apart", {48, 67}, MULTI_FINGER, chord(0, 31)},
    {"F#3 + G4, 13 apart", {54, 67}, MULTI_FINGER, std::nullopt},
    {"G3 + G4, an octave doubling", {55, 67}, MULTI_FINGER, chord(7, 30)},
    {"C-E-G", {60, 64, 67}, MULTI_FINGER, chord(0, 0)},
    {"two white keys below G", {52, 53, 55}, MULTI_FINGER, std::nullopt},
    {"G", {55}, SINGLE_FINGER, chord(7, 0)},
    {"C3 + G4", {48, 67}, SINGLE_FINGER, chord(7, 19)},
    {"Bb + G", {46, 67}, SINGLE_FINGER, chord(7, 8)},
    {"F#2 + C3 + G4", {42, 48, 67}, SINGLE_FINGER, chord(7, 10)},
    {"C-E-G, three whites", {36, 40, 43, 67}, SINGLE_FINGER, chord(7, 19)},
    {"C-E-G as Single Finger", {60, 64, 67}, SINGLE_FINGER, chord(7, 19)},
}));

// The zone holds twenty keys, but only the lowest sixteen may reach the recognition. Without that
// limit the four high keys would change the result.
TEST(ChordZone, OnlyTheSixteenLowestKeysCount) {
  ChordZone zone;
  // C, E, G in five octaves and C6: sixteen keys of C major.
  Keys low;
  // Octaves 1 to 5 give keys 12, 16, 19 up to 60, 64, 67: fifteen keys, with 72 added as the
  // sixteenth.
  for (u8 octave = 1; octave <= 5; ++octave)
    for (u8 offset : {0, 4, 7}) low.push_back(u8(12 * octave + offset));
  low.push_back(72);
  ASSERT_EQ(low.size(), 16u);
  // Bb, D, F# and A above them would make a different chord.
  const Keys high = {82, 86, 90, 93};
  for (u8 key : low) zone.keys[key] = 1;
  for (u8 key : high) zone.keys[key] = 1;

  Keys all = low;
  all.insert(all.end(), high.begin(), high.end());
  // Shows that the high keys matter: passed all twenty, recognize does not answer C major.
  // Otherwise the two checks below would prove nothing about the limit.
  ASSERT_NE(recognize(all, FINGERED), chord(0, 0));
  EXPECT_EQ(zone.recognize(FINGERED), chord(0, 0));
  // The lowest key is 12, a C, so the bass reading adds no other bass.
  EXPECT_EQ(zone.recognize(FINGERED_ON_BASS), chord(0, 0));
}

TEST(ChordZone, ReadsHeldKeysInAscendingOrder) {
  ChordZone zone;
  EXPECT_EQ(zone.recognize(FINGERED), std::nullopt);
  // The keys are set out of order on purpose. The zone keeps a flag per key, so reading it yields
  // 52, 60, 67, 70, and E becomes the bass.
  for (u8 key : {67, 52, 60, 70}) zone.keys[key] = 1;
  EXPECT_EQ(zone.recognize(FINGERED_ON_BASS), chord(0, 19, 4));
  // Key 127 is the highest MIDI key, so the reading has to cope with the last one. Its pitch class
  // is 7, already present as key 67.
  zone.keys[127] = 1;  // G9 on top: still C7 on E
  EXPECT_EQ(zone.recognize(FINGERED_ON_BASS), chord(0, 19, 4));
}

TEST(MatchSet, KeepsTheFirstReadingUnlessALaterOneHasThePreferredRoot) {
  // Bit n stands for pitch class n, so C, E, G and A set bits 0, 4, 7 and 9. The set fits both C6
  // (root 0, type 1) and Am7 (root 9, type 10).
  const u16 c_e_g_a = 1 << 0 | 1 << 4 | 1 << 7 | 1 << 9;
  using Match = std::optional<std::pair<u8, u8>>;
  EXPECT_EQ(match_set(c_e_g_a, 0), (Match{{0, 1}}));
  // The preferred root 9 lets the later Am7 reading replace the C6 found first. Root 4 below has
  // no reading of its own, so the first one stays.
  EXPECT_EQ(match_set(c_e_g_a, 9), (Match{{9, 10}}));
  EXPECT_EQ(match_set(c_e_g_a, 4), (Match{{0, 1}}));
  EXPECT_EQ(match_set(0, 0), std::nullopt);
  EXPECT_EQ(match_set(1 << 0 | 1 << 7, 0), std::nullopt);  // fewer than three tones
}

struct Named {
  Chord chord;
  const char* name;
};

void PrintTo(const Named& n, std::ostream* os) { *os << n.name; }

class ChordNames : public ::testing::TestWithParam<Named> {};

// The name is built from root, type and bass. A bass other than the root adds a slash, cancel
// shows neither root nor bass, and a type without a name shows as a question mark with the slash
// part kept, as in E?/G.
TEST_P(ChordNames, Show) { EXPECT_EQ(GetParam().chord.name(), GetParam().name); }

// Each type on the root of its index mod 12, then slash chords and types out of range.
INSTANTIATE_TEST_SUITE_P(AllNames, ChordNames, ::testing::ValuesIn(std::vector<Named>{
    {{0, 0, 0}, "C"},           {{1, 1, 1}, "C#Maj6"},       {{2, 2, 2}, "DMaj7"},
    {{3, 3, 3}, "EbMaj7#11"},   {{4, 4, 4}, "EMaj(9)"},      {{5, 5, 5}, "FMaj7(9)"},
    {{6, 6, 6}, "F#Maj6(9)"},   {{7, 7, 7}, "Gaug"},         {{8, 8, 8}, "G#m"},
    {{9, 9, 9}, "Amin6"},       {{10, 10, 10}, "Bbm7"},      {{11, 11, 11}, "Bmin7b5"},
    {{0, 12, 0}, "Cmin(9)"},    {{1, 13, 1}, "C#min7(9)"},   {{2, 14, 2}, "Dmin7(11)"},
    {{3, 15, 3}, "EbminMaj7"},  {{4, 16, 4}, "EminMaj7(9)"}, {{5, 17, 5}, "Fdim"},
    {{6, 18, 6}, "F#dim7"},     {{7, 19, 7}, "G7"},          {{8, 20, 8}, "G#7sus4"},
    {{9, 21, 9}, "A7b5"},       {{10, 22, 10}, "Bb7(9)"},    {{11, 23, 11}, "B7#11"},
    {{0, 24, 0}, "C7(13)"},     {{1, 25, 1}, "C#7(b9)"},     {{2, 26, 2}, "D7(b13)"},
    {{3, 27, 3}, "Eb7(#9)"},    {{4, 28, 4}, "EMaj7aug"},    {{5, 29, 5}, "F7aug"},
    {{6, 30, 6}, "F#1+8"},      {{7, 31, 7}, "G1+5"},        {{8, 32, 8}, "G#sus4"},
    {{9, 33, 9}, "A1+2+5"},     {{10, 34, 10}, "cancel"},    {{0, 0, 4}, "C/E"},
    {{10, 19, 2}, "Bb7/D"},     {{2, 18, 5}, "Ddim7/F"},     {{7, 20, 7}, "G7sus4"},
    {{0, 34, 4}, "cancel"},     {{0, 35, 0}, "C?"},          {{4, 200, 7}, "E?/G"},
}));

TEST(ChordTypes, NamesAndTablesAgree) {
  EXPECT_EQ(TYPE_NAMES.size(), 35u);
  EXPECT_EQ(TYPE_NAMES[CANCEL], "cancel");
  // Comparing addresses shows that an index without a row falls back to row 2 itself, so type_row
  // can be called with 34, cancel, or 255.
  EXPECT_EQ(&type_row(34), &TYPES[2]);
  EXPECT_EQ(&type_row(255), &TYPES[2]);
  for (const ChordType& type : TYPES) {
    ASSERT_GE(type.count, 1);
    // The first tone is the root at semitone 0, the tone RootPosition skips in its loop because it
    // has already added that key.
    EXPECT_EQ(type.tones[0], (Tone{Func::Root, 0}));
    EXPECT_EQ(type.scale[0], 0);
  }
}

}  // namespace
}  // namespace style_engine::chord
