#include "style-engine/transform.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace style_engine::transform {

namespace {

using chord::Chord;
using chord::Func;
using chord::mod12;
using chord::Tone;
using chord::type_row;

// The target degree placed at most 6 semitones below or 5 above the degree.
int nearest_octave(int target, int degree) {
  const int d = mod12(degree - target);
  return d < 7 ? degree - d : degree - d + 12;
}

bool is_minor(u8 type) { return type >= 8 && type <= 18; }

int fifth_of(u8 type) { return type_row(type).semitone_of(Func::Fifth).value_or(7); }

// NTT 3-10: the third (and by kind the sixth and seventh) swapped between major and minor.
int minor_rule(int degree, u8 ntt, u8 source_type, u8 type) {
  const bool fifth_rule = ntt % 2 == 0;
  if (fifth_rule && degree == fifth_of(source_type)) return fifth_of(type);
  const bool to_minor = is_minor(type);
  if (is_minor(source_type) == to_minor) return degree;
  struct Swap {
    int major;
    int minor;
    bool applies;
  };
  const Swap swaps[] = {{4, 3, true}, {9, 8, ntt >= 5 && ntt <= 8}, {11, 10, ntt >= 7}};
  for (const Swap& swap : swaps) {
    if (!swap.applies) continue;
    if (to_minor && degree == swap.major) return swap.minor;
    if (!to_minor && degree == swap.minor) return swap.major;
  }
  return degree;
}

int index_of(const ImportantTones& list, Tone tone) {
  for (u8 i = 0; i < list.count; ++i)
    if (list.tones[i] == tone) return i;
  return -1;
}

// NTT 2: a chord tone of the source chord becomes the tone of the held chord that plays its part.
int chord_rule(int degree, u8 source_type, u8 type) {
  const auto& source = type_row(source_type);
  const auto& target = type_row(type);
  const auto tones = source.tone_list();
  const auto matched = std::find_if(tones.begin(), tones.end(), [&](const Tone& tone) { return tone.semitone == degree; });
  if (matched == tones.end()) return melody(degree, source_type, type);

  if (target.count == 1) return nearest_octave(target.tones[0].semitone, degree);
  if (target.count == 2) {
    const int first = nearest_octave(target.tones[0].semitone, degree);
    const int second = nearest_octave(target.tones[1].semitone, degree);
    return std::abs(second - degree) < std::abs(first - degree) ? second : first;
  }

  const int same_function = target.semitone_of(matched->func).value_or(0);
  const ImportantTones from = important(source_type);
  const int matched_index = index_of(from, *matched);
  if (matched_index < 0) return nearest_octave(same_function, degree);

  // Pair the important tones: by function first, then the rest in order with what is left.
  const ImportantTones to = important(type);
  std::array<int, 5> partner{-1, -1, -1, -1, -1};
  std::array<bool, 5> taken{};
  for (u8 i = 0; i < from.count; ++i)
    for (u8 j = 0; j < to.count; ++j)
      if (!taken[j] && to.tones[j].func == from.tones[i].func) {
        partner[i] = j;
        taken[j] = true;
        break;
      }
  for (u8 i = 0; i < from.count; ++i) {
    if (partner[i] >= 0) continue;
    for (u8 j = 0; j < to.count; ++j)
      if (!taken[j]) {
        partner[i] = j;
        taken[j] = true;
        break;
      }
  }
  const int pair = partner[std::size_t(matched_index)];
  return nearest_octave(pair >= 0 ? to.tones[std::size_t(pair)].semitone : same_function, degree);
}

// The semitones a guitar voicing stacks over the root, by chord type.
struct GuitarSteps {
  int fifth;
  int seventh;
  int third;
  int tension;  // the ninth, else the eleventh, else the thirteenth
};

constexpr std::array<GuitarSteps, chord::TYPE_COUNT> GUITAR_STEPS = [] {
  std::array<GuitarSteps, chord::TYPE_COUNT> steps{};
  for (std::size_t t = 0; t < steps.size(); ++t) {
    const auto& row = chord::TYPES[t];
    steps[t] = {row.semitone_of(Func::Fifth).value_or(7), row.semitone_of(Func::Seventh).value_or(0),
                row.semitone_of(Func::Third).value_or(0),
                row.semitone_of(Func::Ninth).value_or(
                    row.semitone_of(Func::Eleventh).value_or(row.semitone_of(Func::Thirteenth).value_or(0)))};
  }
  return steps;
}();

// The next note above n with pitch class pc.
int next_above(int n, int pc) { return n + 1 + mod12(pc - n - 1); }

// NTR 2: the key's pitch class picks a string of a guitar voicing of the held chord.
int guitar(u8 key, const RangeRule& range, const Chord& chord) {
  const GuitarSteps& s = GUITAR_STEPS[chord.type < chord::TYPE_COUNT ? chord.type : chord::MAJ7];
  const int shift = key < 48 ? 0 : 3 * std::min(key / 12 - 4, 3);
  const int root = chord.root;
  // The key's own pitch class picks the string; each string lies above the one before.
  constexpr std::array<int, 12> kStringOf = {0, 1, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5};
  const int string = kStringOf[key % 12];
  const int steps[] = {s.fifth, s.seventh, s.third, s.fifth, s.tension};
  int note = next_above(40 + shift - 1, root);
  for (int i = 0; i < string; ++i) note = next_above(note, root + steps[i]);
  if (key % 12 == 0 && range.bass && chord.bass != chord.root) return note - mod12(note - chord.bass);
  return note;
}

// Octaves added or taken until h lies at or above low, then at or below high.
int into_limits(int h, int low, int high) {
  if (h < low) h += 12 * ((low - h + 11) / 12);
  if (h > high) h -= 12 * ((h - high + 11) / 12);
  return h;
}

}  // namespace

const RangeRule& ChannelRule::range_of(u8 key) const {
  if (key < low_border) return ranges[0];
  if (key > high_border && high_border < 127) return ranges[2];
  return ranges[1];
}

u8 ChannelRule::transform(u8 key, const Chord& chord) const {
  const RangeRule& range = range_of(key);
  if (range.ntt == BYPASS && (range.ntr != ROOT_TRANS || dest_channel < 10)) return key;

  int h = 0;
  if (range.ntr == GUITAR) {
    h = guitar(key, range, chord);
  } else {
    const int degree = mod12(key - source_root);
    const int base = key - degree;
    int e = degree;
    if (range.ntt == MELODY || range.ntt == GUITAR_NTT) {
      e = melody(degree, source_type, chord.type);
    } else if (range.ntt == CHORD) {
      e = chord_rule(degree, source_type, chord.type);
    } else if (range.ntt >= 3 && range.ntt <= 10) {
      e = minor_rule(degree, range.ntt, source_type, chord.type);
    }
    if (range.bass && degree == 0 && chord.bass != chord.root && chord.type != chord::CANCEL) {
      const int x = mod12(chord.root - chord.bass);
      e = x < 7 ? -x : 12 - x;
    }
    if (range.ntr == ROOT_TRANS) {
      const int held = chord.root > range.high_key ? chord.root - 12 : chord.root;
      const int source = source_root > range.high_key ? source_root - 12 : source_root;
      h = base + e + held - source;
    } else {
      h = base + mod12(e + chord.root - source_root);
    }
  }

  if (range.note_low <= range.note_high) h = into_limits(h, range.note_low, range.note_high);
  return u8(into_limits(h, 0, 127));
}

int melody(int degree, u8 source_type, u8 target_type) {
  const auto& from = type_row(source_type).scale;
  const auto& to = type_row(target_type).scale;
  const auto find = [&](int pitch_class) {
    return std::find(from.begin(), from.end(), pitch_class) - from.begin();
  };
  int t = degree;
  if (const auto i = find(degree); i < 7) {
    t = to[std::size_t(i)];
  } else if (const auto below = find(mod12(degree - 1)); below < 7) {
    t = to[std::size_t(below)] + 1;
  } else if (const auto above = find(mod12(degree + 1)); above < 7) {
    t = to[std::size_t(above)] - 1;
  }
  return nearest_octave(t, degree);
}

ImportantTones important(u8 type) {
  const auto& row = type_row(type);
  ImportantTones list;
  for (const Tone& tone : row.tone_list()) {
    if (row.count >= 4 && tone.func == Func::Root) continue;
    if (row.count >= 5 && tone.func == Func::Fifth) continue;
    if (list.count == list.tones.size()) break;
    list.tones[list.count++] = tone;
  }
  // A stable insertion sort by function (std::stable_sort may take a buffer from the heap).
  for (u8 i = 1; i < list.count; ++i)
    for (u8 j = i; j > 0 && list.tones[j].func < list.tones[j - 1].func; --j) std::swap(list.tones[j], list.tones[j - 1]);
  return list;
}

}  // namespace style_engine::transform
