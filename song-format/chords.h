#pragma once
// Chord marks (XF chord events) and section marks (Marker events naming a style section) of a song.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace song_format {

struct SongEvent;

// Decides which Marker texts are section marks.
using SectionTest = std::function<bool(std::string_view)>;

}  // namespace song_format

namespace song_format::chords {

struct ChordMark {
  std::uint8_t root = 0;   // pitch class, 0 = C
  std::uint8_t type = 34;  // the style player's chord type; 34: no chord
  std::uint8_t bass = 0;   // pitch class; equal to root without a separate bass
  bool operator==(const ChordMark&) const = default;
};

// Sorted by tick, at most one of each kind per tick.
struct StyleMarks {
  std::vector<std::pair<std::uint64_t, std::string>> sections;
  std::vector<std::pair<std::uint64_t, ChordMark>> chords;
  bool operator==(const StyleMarks&) const = default;

  // Sorts both lists; of the entries of one tick the last one stays, at the place of the first.
  void normalize();
  void set_section(std::uint64_t tick, std::string name);
  void set_chord(std::uint64_t tick, ChordMark mark);
  // Moves the mark at from to to (replacing one there); nothing when there is none at from.
  void move_section(std::uint64_t from, std::uint64_t to);
  void move_chord(std::uint64_t from, std::uint64_t to);
};

// Sets the value at the tick of a list sorted by tick: replaces the entry there or inserts one.
template <typename T>
void put(std::vector<std::pair<std::uint64_t, T>>& list, std::uint64_t tick, T value) {
  auto at = std::lower_bound(list.begin(), list.end(), tick, [](const auto& entry, std::uint64_t t) { return entry.first < t; });
  if (at != list.end() && at->first == tick) at->second = std::move(value);
  else list.insert(at, {tick, std::move(value)});
}

// The 17 section names of the built-in test, exactly as written.
bool is_section_name(std::string_view text);

struct SectionAt {
  std::uint64_t tick = 0;
  std::string name;
  bool operator==(const SectionAt&) const = default;
};
struct ChordAt {
  std::uint64_t tick = 0;
  ChordMark mark;
  bool operator==(const ChordAt&) const = default;
};
using RawMark = std::variant<SectionAt, ChordAt>;

// The mark an event is: a Marker the test accepts, or an XF chord event.
std::optional<RawMark> raw_of(const SongEvent& event, const SectionTest& is_section);

// The 7 data bytes of the XF chord event for a mark.
std::vector<std::uint8_t> xf_chord_data(const ChordMark& mark);

}  // namespace song_format::chords
