// Note transformation by hand-made rules: the worked examples, the minor rules and the guitar voicing.

#include <array>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/transform.h"

namespace style_engine::transform {
namespace {

using chord::Chord;

struct RuleSpec {
  u8 ntr = ROOT_FIXED;
  u8 ntt = MELODY;
  u8 high_key = 7;
  u8 dest = 11;
  bool bass = false;
  u8 low = 0;
  u8 high = 127;
  u8 source_type = chord::MAJ7;
};

// One rule with the same range everywhere, written over C.
ChannelRule rule(const RuleSpec& given) {
  ChannelRule r;
  r.source_channel = r.dest_channel = given.dest;
  r.source_type = given.source_type;
  r.ranges.fill(RangeRule{given.bass, given.ntr, 1, given.ntt, given.high_key, given.low, given.high});
  return r;
}

struct Example {
  const char* what;
  RuleSpec rule;
  u8 key;
  Chord chord;
  u8 expected;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.what; }

class WorkedExamples : public ::testing::TestWithParam<Example> {};

TEST_P(WorkedExamples, MoveTheKey) {
  const Example& e = GetParam();
  EXPECT_EQ(int(rule(e.rule).transform(e.key, e.chord)), int(e.expected));
}

constexpr Chord C{0, 0, 0}, C7{0, 19, 0}, CMaj7{0, 2, 0}, Dm{2, 8, 2}, F{5, 0, 5}, G{7, 0, 7}, A{9, 0, 9}, E{4, 0, 4};

INSTANTIATE_TEST_SUITE_P(Examples, WorkedExamples, ::testing::ValuesIn(std::vector<Example>{
    {"rhythm Bypass never moves", {.ntr = ROOT_TRANS, .ntt = BYPASS, .dest = 9}, 38, {6, 8, 6}, 38},
    {"rhythm Bypass on part 8", {.ntr = ROOT_TRANS, .ntt = BYPASS, .dest = 8}, 42, A, 42},
    {"Bypass with Root Fixed stays", {.ntr = ROOT_FIXED, .ntt = BYPASS, .dest = 12}, 64, A, 64},
    {"Bypass bass, Root Trans, G above high key 5", {.ntr = ROOT_TRANS, .ntt = BYPASS, .high_key = 5, .dest = 10},
     36, G, 31},
    {"Root Trans to F: up 5", {.ntr = ROOT_TRANS, .high_key = 7, .dest = 14}, 60, F, 65},
    {"Root Trans to F, the third", {.ntr = ROOT_TRANS, .high_key = 7, .dest = 14}, 64, F, 69},
    {"Root Trans to A: down 3", {.ntr = ROOT_TRANS, .high_key = 7, .dest = 14}, 60, A, 57},
    {"Root Fixed Melody over D min", {.ntr = ROOT_FIXED, .ntt = MELODY}, 64, Dm, 65},
    {"Melody to C7: the major seventh", {.ntt = MELODY}, 71, C7, 70},
    {"Melody to C7: a raised root stays raised", {.ntt = MELODY}, 61, C7, 61},
    {"Chord to C7: the major seventh", {.ntt = CHORD}, 71, C7, 70},
    {"Chord to C7: the root", {.ntt = CHORD}, 60, C7, 60},
    {"bass of C/E: up 4", {.ntr = ROOT_TRANS, .ntt = MELODY, .high_key = 5, .dest = 10, .bass = true}, 36, {0, 0, 4},
     40},
    {"bass of C/G: down 5", {.ntr = ROOT_TRANS, .ntt = MELODY, .high_key = 5, .dest = 10, .bass = true}, 36,
     {0, 0, 7}, 31},
    {"bass of C/F#: down 6", {.ntr = ROOT_TRANS, .ntt = MELODY, .high_key = 5, .dest = 10, .bass = true}, 36,
     {0, 0, 6}, 30},
    {"bass of a cancel chord does not move", {.ntr = ROOT_TRANS, .ntt = MELODY, .high_key = 5, .dest = 10,
     .bass = true}, 36, {0, 34, 4}, 36},
    {"only the root degree follows the bass", {.ntr = ROOT_TRANS, .ntt = MELODY, .high_key = 5, .dest = 10,
     .bass = true}, 43, {0, 0, 4}, 43},
    {"limits 48-59 lower 62 to 50", {.low = 48, .high = 59}, 62, CMaj7, 50},
    {"limits 48-59 raise 35 by two octaves to 59", {.low = 48, .high = 59}, 35, CMaj7, 59},
    {"inverted limits are ignored", {.low = 60, .high = 55}, 62, CMaj7, 62},
    {"narrow limits: the upper one wins", {.low = 60, .high = 62}, 64, CMaj7, 52},
    {"131 becomes 119", {.ntr = ROOT_TRANS, .ntt = BYPASS, .high_key = 11, .dest = 12, .low = 127, .high = 0}, 127,
     E, 119},
    {"-3 becomes 9", {.ntr = ROOT_TRANS, .ntt = BYPASS, .high_key = 5, .dest = 12, .low = 127, .high = 0}, 0, A, 9},
    {"Guitar over C: key 62 plays N0", {.ntr = GUITAR, .ntt = GUITAR_NTT}, 62, C, 48},
    {"Guitar over C: key 64 plays N1", {.ntr = GUITAR, .ntt = GUITAR_NTT}, 64, C, 55},
    {"Guitar over C: key 71 plays N5", {.ntr = GUITAR, .ntt = GUITAR_NTT}, 71, C, 72},
    {"Guitar with Bypass stays", {.ntr = GUITAR, .ntt = BYPASS}, 71, C, 71},
    {"a cancel chord reads Maj7", {.ntt = CHORD}, 71, {2, 34, 2}, 61},
}));

TEST(Melody, MovesScaleDegrees) {
  EXPECT_EQ(melody(11, 2, 19), 10);
  EXPECT_EQ(melody(1, 2, 19), 1);
  EXPECT_EQ(melody(4, 2, 8), 3);
  // A degree off the scale keeps its distance: Bb lies one above Maj7's sixth degree A, which becomes min's Ab.
  EXPECT_EQ(melody(10, 2, 8), 9);
  // Else one below a degree moves with it: over 7(#9), D lies below the second degree Eb, which becomes D.
  EXPECT_EQ(melody(2, 27, 2), 1);
  // Nearest octave: at most 6 below, 5 above.
  EXPECT_EQ(melody(4, 2, 30), 0);   // 1+8's third degree is 0: down 4
  EXPECT_EQ(melody(7, 31, 30), 12);  // 1+5's third degree 7 becomes 0: up 5, not down 7
  EXPECT_EQ(melody(11, 2, 35), 11);  // a type out of range reads Maj7
}

TEST(Important, TonesByFunction) {
  const auto list = [](u8 type) {
    std::vector<std::pair<int, int>> out;
    for (const auto& tone : important(type)) out.emplace_back(int(tone.func), tone.semitone);
    return out;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(list(0), (V{{0, 0}, {1, 4}, {2, 7}}));             // three tones: all
  EXPECT_EQ(list(19), (V{{1, 4}, {2, 7}, {3, 10}}));           // four: all but the root
  EXPECT_EQ(list(22), (V{{1, 4}, {3, 10}, {4, 2}}));           // five: all but root and fifth
  EXPECT_EQ(list(30), (V{{0, 0}}));
  EXPECT_EQ(list(34), list(2));
}

// Degrees 0-11 of a C-based pattern: what each becomes under each minor rule.
struct MinorCase {
  u8 ntt;
  u8 source_type;
  Chord chord;
  std::array<int, 12> expected;
};

void PrintTo(const MinorCase& c, std::ostream* os) {
  *os << "NTT " << int(c.ntt) << " from type " << int(c.source_type) << " to type " << int(c.chord.type);
}

class MinorRules : public ::testing::TestWithParam<MinorCase> {};

TEST_P(MinorRules, SwapDegrees) {
  const MinorCase& c = GetParam();
  const ChannelRule r = rule({.ntr = ROOT_FIXED, .ntt = c.ntt, .source_type = c.source_type});
  for (int degree = 0; degree < 12; ++degree)
    EXPECT_EQ(int(r.transform(u8(60 + degree), c.chord)), 60 + c.expected[std::size_t(degree)]) << "degree " << degree;
}

constexpr Chord Cm{0, 8, 0}, Cdim{0, 17, 0}, Caug{0, 7, 0};
constexpr std::array<int, 12> kSame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

INSTANTIATE_TEST_SUITE_P(Table, MinorRules, ::testing::ValuesIn(std::vector<MinorCase>{
    // Major to minor.
    {3, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 11}},
    {4, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 11}},
    {5, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 10, 11}},
    {6, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 10, 11}},
    {7, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 10, 10}},
    {8, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 10, 10}},
    {9, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 10}},
    {10, 2, Cm, {0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 10}},
    // Minor back to major.
    {3, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 8, 9, 10, 11}},
    {4, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 8, 9, 10, 11}},
    {5, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 9, 9, 10, 11}},
    {6, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 9, 9, 10, 11}},
    {7, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 9, 9, 11, 11}},
    {8, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 9, 9, 11, 11}},
    {9, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 8, 9, 11, 11}},
    {10, 8, CMaj7, {0, 1, 2, 4, 4, 5, 6, 7, 8, 9, 11, 11}},
    // The same mode: nothing moves.
    {7, 2, C7, kSame},
    {7, 8, {0, 10, 0}, kSame},
    // The fifth rule follows the held fifth whatever the modes; without it the fifth stays.
    {4, 2, Cdim, {0, 1, 2, 3, 3, 5, 6, 6, 8, 9, 10, 11}},
    {3, 2, Cdim, {0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 11}},
    {4, 2, Caug, {0, 1, 2, 3, 4, 5, 6, 8, 8, 9, 10, 11}},
    {10, 2, Caug, {0, 1, 2, 3, 4, 5, 6, 8, 8, 9, 10, 11}},
    {5, 2, Caug, kSame},
    {6, 17, CMaj7, {0, 1, 2, 4, 4, 5, 7, 7, 9, 9, 10, 11}},
}));

// Guitar voicing: the key's pitch class picks one of six strings.
constexpr std::array<int, 12> kStringOf = {0, 1, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5};

struct GuitarCase {
  const char* what;
  Chord chord;
  int octave_base;                // the C that starts the octave tried
  std::array<int, 6> strings;     // N0-N5
};

void PrintTo(const GuitarCase& c, std::ostream* os) { *os << c.what; }

class GuitarVoicing : public ::testing::TestWithParam<GuitarCase> {};

TEST_P(GuitarVoicing, PlaysTheStringOfEachPitchClass) {
  const GuitarCase& c = GetParam();
  const ChannelRule r = rule({.ntr = GUITAR, .ntt = GUITAR_NTT});
  for (int pc = 0; pc < 12; ++pc)
    EXPECT_EQ(int(r.transform(u8(c.octave_base + pc), c.chord)), c.strings[std::size_t(kStringOf[std::size_t(pc)])])
        << "pitch class " << pc;
}

constexpr Chord C7_9{0, 22, 0}, E7_9{4, 22, 4};

INSTANTIATE_TEST_SUITE_P(FourShifts, GuitarVoicing, ::testing::ValuesIn(std::vector<GuitarCase>{
    {"C7(9) below key 48: shift 0", C7_9, 36, {48, 55, 58, 64, 67, 74}},
    {"C7(9) keys 48-59: shift 0", C7_9, 48, {48, 55, 58, 64, 67, 74}},
    {"C7(9) keys 60-71: shift 3", C7_9, 60, {48, 55, 58, 64, 67, 74}},
    {"C7(9) keys 72-83: shift 6", C7_9, 72, {48, 55, 58, 64, 67, 74}},
    {"C7(9) keys 84-95: shift 9", C7_9, 84, {60, 67, 70, 76, 79, 86}},
    {"C7(9) keys 108-119: shift 9", C7_9, 108, {60, 67, 70, 76, 79, 86}},
    {"E7(9) below 48: N0 at 40", E7_9, 36, {40, 47, 50, 56, 59, 66}},
    {"E7(9) keys 60-71: N0 at 52", E7_9, 60, {52, 59, 62, 68, 71, 78}},
    {"C: no seventh or tension reads the root", C, 60, {48, 55, 60, 64, 67, 72}},
    {"1+8 has no fifth: 7 in its place", {0, 30, 0}, 60, {48, 55, 60, 72, 79, 84}},
}));

TEST(GuitarVoicing, OnBassChordMovesTheRootStringToTheBass) {
  const Chord c7_9_on_e{0, 22, 4};
  const ChannelRule with_bass = rule({.ntr = GUITAR, .ntt = GUITAR_NTT, .bass = true});
  const ChannelRule without = rule({.ntr = GUITAR, .ntt = GUITAR_NTT});
  EXPECT_EQ(with_bass.transform(60, c7_9_on_e), 40);  // N0 48 down to E
  EXPECT_EQ(with_bass.transform(62, c7_9_on_e), 48);  // pitch class 2 keeps N0
  EXPECT_EQ(with_bass.transform(64, c7_9_on_e), 55);
  EXPECT_EQ(without.transform(60, c7_9_on_e), 48);
  EXPECT_EQ(with_bass.transform(60, C7_9), 48);  // bass equal to the root
  // Limits still apply after the voicing.
  EXPECT_EQ(rule({.ntr = GUITAR, .ntt = GUITAR_NTT, .low = 50, .high = 70}).transform(60, C7_9), 60);
}

TEST(Ranges, BordersChooseTheRange) {
  ChannelRule r = rule({.ntr = ROOT_FIXED, .ntt = BYPASS});
  r.low_border = 48;
  r.high_border = 72;
  r.ranges[0] = RangeRule{false, ROOT_FIXED, 1, MELODY, 7, 0, 127};
  r.ranges[2] = RangeRule{false, ROOT_FIXED, 1, CHORD, 7, 0, 127};
  const Chord c7{0, 19, 0};
  EXPECT_EQ(&r.range_of(47), &r.ranges[0]);
  EXPECT_EQ(&r.range_of(48), &r.ranges[1]);
  EXPECT_EQ(&r.range_of(72), &r.ranges[1]);
  EXPECT_EQ(&r.range_of(73), &r.ranges[2]);
  EXPECT_EQ(r.transform(47, c7), 46);  // Melody below: B to Bb
  EXPECT_EQ(r.transform(59, c7), 59);  // Bypass in the middle
  EXPECT_EQ(r.transform(83, c7), 82);  // Chord above
  r.high_border = 127;                 // no upper range at the top border
  EXPECT_EQ(&r.range_of(127), &r.ranges[1]);
}

}  // namespace
}  // namespace style_engine::transform
