#include "style-engine/chord.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace style_engine::chord {

namespace {

// One chord type's pitch-class set at each of the 12 roots.
struct TypeSets {
  u8 type = 0;
  int size = 0;  // pitch classes in the set: a set of another size cannot match
  std::array<u16, 12> at_root{};
};

constexpr u16 bit(int pitch_class) { return u16(1u << pitch_class); }

constexpr bool has_tone(const ChordType& type, Tone tone) {
  for (const Tone& t : type.tone_list())
    if (t == tone) return true;
  return false;
}

// First pass: every type of three tones or more.
constexpr bool in_first_pass(const ChordType& type) { return type.count >= 3; }
// Second pass: types of four tones or more with a perfect fifth, read without it.
constexpr bool in_second_pass(const ChordType& type) {
  return type.count >= 4 && has_tone(type, {Func::Fifth, 7});
}

template <bool Second>
constexpr auto build_pass() {
  constexpr std::size_t size = [] {
    std::size_t n = 0;
    for (const ChordType& type : TYPES) n += Second ? in_second_pass(type) : in_first_pass(type);
    return n;
  }();
  std::array<TypeSets, size> table{};
  std::size_t next = 0;
  for (u8 t = 0; t < TYPE_COUNT; ++t) {
    const ChordType& type = TYPES[t];
    if (!(Second ? in_second_pass(type) : in_first_pass(type))) continue;
    table[next].type = t;
    for (u8 root = 0; root < 12; ++root) {
      u16 set = pitch_class_set(type, root);
      if (Second) set &= u16(~bit((root + 7) % 12));
      table[next].at_root[root] = set;
    }
    table[next].size = std::popcount(table[next].at_root[0]);
    ++next;
  }
  return table;
}

constexpr auto FIRST_PASS = build_pass<false>();
constexpr auto SECOND_PASS = build_pass<true>();

static_assert(FIRST_PASS.size() == 32);
static_assert(FIRST_PASS[0].at_root[0] == (bit(0) | bit(4) | bit(7)));
static_assert(SECOND_PASS[0].type == 1 && SECOND_PASS[0].at_root[0] == (bit(0) | bit(4) | bit(9)));

template <typename Table>
std::optional<std::pair<u8, u8>> scan(const Table& table, u16 set, u8 preferred) {
  std::optional<std::pair<u8, u8>> kept;
  const int size = std::popcount(set);
  for (const TypeSets& entry : table) {
    if (entry.size != size) continue;
    for (u8 root = 0; root < 12; ++root) {
      if (entry.at_root[root] != set) continue;
      if (root == preferred) return std::pair{root, entry.type};
      if (!kept) kept = std::pair{root, entry.type};
    }
  }
  return kept;
}

bool is_black(u8 key) {
  const u8 pc = key % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// The single-finger chord on the top key: a black key below makes it minor, a white one a seventh.
Chord single_finger(std::span<const u8> keys) {
  const u8 top = keys.back();
  bool black = false;
  bool white = false;
  for (const u8 key : keys) {
    if (key >= top) continue;
    (is_black(key) ? black : white) = true;
  }
  const u8 type = black && white ? 10 : black ? 8 : white ? 19 : 0;
  return {u8(top % 12), type, u8(top % 12)};
}

// Multi Finger's test for a single-finger chord: the keys below the top lie within an octave of it,
// at most one black and one white.
bool reads_single_finger(std::span<const u8> keys) {
  const u8 top = keys.back();
  int black = 0;
  int white = 0;
  for (const u8 key : keys) {
    if (key >= top) continue;
    if (top - key > 12) return false;
    ++(is_black(key) ? black : white);
  }
  return black <= 1 && white <= 1;
}

u16 rotate_down(u16 set, int by) { return u16(((set >> by) | (set << (12 - by))) & 0xFFF); }

// Three pitch classes a semitone apart, counted around the octave.
bool holds_cluster(u16 set) { return (set & rotate_down(set, 1) & rotate_down(set, 2)) != 0; }

std::optional<Chord> general_reading(std::span<const u8> keys, u16 set, u8 low, u8 mode) {
  const int n = std::popcount(set);
  if (n == 1) return Chord{low, u8(keys.size() == 1 ? 0 : 30), low};
  if (n == 2) {
    for (u8 pc = 0; pc < 12; ++pc)
      if ((set & bit(pc)) && (set & bit((pc + 7) % 12))) return Chord{pc, 31, pc};
    return std::nullopt;
  }
  if (const auto found = match_set(set, low))
    return Chord{found->first, found->second, mode == FINGERED_ON_BASS ? low : found->first};
  const auto low_keys = std::count_if(keys.begin(), keys.end(), [&](u8 key) { return key % 12 == low; });
  if (mode == FINGERED_ON_BASS && n >= 4 && low_keys == 1) {
    // The bass note alone in its pitch class: read the chord above it, preferring the next key as root.
    if (const auto found = match_set(u16(set & ~bit(low)), u8(keys[1] % 12)))
      return Chord{found->first, found->second, low};
  }
  if (holds_cluster(set)) return Chord{low, CANCEL, low};
  return std::nullopt;
}

}  // namespace

std::string Chord::name() const {
  if (type == CANCEL) return std::string(TYPE_NAMES[CANCEL]);
  std::string text(ROOT_NAMES[root % 12]);
  switch (type) {
    case 0: break;
    case 8: text += "m"; break;
    case 10: text += "m7"; break;
    case 19: text += "7"; break;
    default: text += type > CANCEL ? std::string_view("?") : TYPE_NAMES[type];
  }
  if (bass != root) {
    text += "/";
    text += ROOT_NAMES[bass % 12];
  }
  return text;
}

std::optional<std::pair<u8, u8>> match_set(u16 set, u8 preferred) {
  if (const auto found = scan(FIRST_PASS, set, preferred)) return found;
  return scan(SECOND_PASS, set, preferred);
}

std::optional<Chord> recognize(std::span<const u8> keys, u8 mode) {
  if (keys.empty()) return std::nullopt;
  if (mode == SINGLE_FINGER) return single_finger(keys);

  u16 set = 0;
  for (const u8 key : keys) set |= bit(key % 12);
  const u8 low = keys.front() % 12;
  const std::size_t n = std::size_t(std::popcount(set));

  if (mode == MULTI_FINGER && keys.size() < 4 && n == keys.size()) {
    if (n == 3)
      if (const auto found = match_set(set, low)) return Chord{found->first, found->second, found->first};
    if (reads_single_finger(keys)) return single_finger(keys);
  }
  return general_reading(keys, set, low, mode);
}

std::optional<Chord> ChordZone::recognize(u8 mode) const {
  std::array<u8, MAX_KEYS> held{};
  std::size_t count = 0;
  // Eight flags at a time: most of the zone is not held.
  for (std::size_t base = 0; base < keys.size() && count < MAX_KEYS; base += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, &keys[base], sizeof word);
    if (word == 0) continue;
    for (std::size_t key = base; key < base + 8 && count < MAX_KEYS; ++key)
      if (keys[key] != 0) held[count++] = u8(key);
  }
  return chord::recognize(std::span<const u8>(held.data(), count), mode);
}

}  // namespace style_engine::chord
