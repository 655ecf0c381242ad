/*
 * Reads the chord and section marks of a song out of its meta events and writes an edited set
 * back. Both directions recognise a mark through raw_of, so they agree on which events count and
 * which must be left alone. Reading gathers marks from the song-wide list and the tracks, then
 * normalizes them; writing compares the wanted marks with the events by value, drops the unmatched
 * events and adds what is still missing. The edits of StyleMarks in between search by bisection
 * and so need lists sorted by tick.
 */
#include "song-format/chords.h"

#include <array>
#include <map>
#include <tuple>

#include "song-format/by_tick.h"
#include "song-format/song.h"
#include "sty-format/text.h"

namespace song_format {

namespace smf = sty_format::smf;

namespace {

// Other data can share this meta type, so the type alone does not make a chord: parse_xf_chord
// decides by the leading bytes.
constexpr u8 kXfChord = 0x7F;

// Pitch class of an XF note byte: letter 1-7 (C to B) in the low bits, accidental in bits 4-6
// (3 natural, each step one semitone). Nothing for another letter.
std::optional<u8> pitch_class(u8 note) {
  static constexpr std::array<int, 7> kLetters = {0, 2, 4, 5, 7, 9, 11};
  const int letter = note & 0x0F;
  if (letter < 1 || letter > 7) return std::nullopt;
  const int accidental = (note >> 4) & 0x07;
  // The second % 12 brings negative sums back into range: 0x21 is letter 1 with accidental 2, 0 +
  // 2 - 3 = -1, which becomes 11.
  return u8(((kLetters[std::size_t(letter - 1)] + accidental - 3) % 12 + 12) % 12);
}

// The XF note byte written for each pitch class.
constexpr std::string_view kNoteBytes = "1A2#34D5&6'7";

}  // namespace

// An unreadable root rejects the event, while a missing or unreadable bass falls back to the root.
// The type is taken as it stands, even above the 34 at which xf_chord_data caps it.
std::optional<chords::ChordMark> parse_xf_chord(std::span<const u8> data) {
  if (data.size() < 5 || data[0] != 0x43 || data[1] != 0x7B || data[2] != 0x01) return std::nullopt;
  const auto root = pitch_class(data[3]);
  if (!root) return std::nullopt;
  chords::ChordMark mark{*root, data[4], *root};
  if (data.size() >= 6 && data[5] != 0x7F)
    if (const auto bass = pitch_class(data[5])) mark.bass = *bass;
  return mark;
}

void Song::add_marker(u64 tick, std::string_view text) {
  add_meta(tick, smf::kMarker, std::vector<u8>(text.begin(), text.end()));
}

// The song-wide events come first and the tracks after them in order, so where several marks of a
// kind share a tick, normalize keeps the one from the latest list.
chords::StyleMarks Song::style_marks(const SectionTest& is_section) const {
  chords::StyleMarks marks;
  const auto collect = [&](const std::vector<SongEvent>& list) {
    for (const auto& event : list) {
      const auto raw = chords::raw_of(event, is_section);
      if (!raw) continue;
      if (const auto* section = std::get_if<chords::SectionAt>(&*raw)) marks.sections.emplace_back(section->tick, section->name);
      else if (const auto* chord = std::get_if<chords::ChordAt>(&*raw)) marks.chords.emplace_back(chord->tick, chord->mark);
    }
  };
  collect(events);
  for (const auto& track : tracks) collect(track.events);
  marks.normalize();
  return marks;
}

// Section names in marks must pass is_section: a Marker the test refuses is invisible to the
// filter, so each further call would add it again.
void Song::set_style_marks(const chords::StyleMarks& marks, const SectionTest& is_section) {
  std::vector<chords::RawMark> wanted;
  wanted.reserve(marks.sections.size() + marks.chords.size());
  for (const auto& [tick, name] : marks.sections) wanted.emplace_back(chords::SectionAt{tick, name});
  for (const auto& [tick, mark] : marks.chords) wanted.emplace_back(chords::ChordAt{tick, mark});

  // Wanted marks by their value, each list in wanted order; an event that equals one keeps it.
  using Key = std::tuple<std::size_t, u64, std::string, u8, u8, u8>;
  const auto key_of = [](const chords::RawMark& raw) {
    if (const auto* section = std::get_if<chords::SectionAt>(&raw)) return Key{0, section->tick, section->name, 0, 0, 0};
    const auto& chord = std::get<chords::ChordAt>(raw);
    return Key{1, chord.tick, {}, chord.mark.root, chord.mark.type, chord.mark.bass};
  };
  // Each wanted mark is used up by one event, so surplus duplicates in the song go. If wanted 0
  // and 3 are equal, their entry is {3, 0} and the first matching event takes 0.
  std::map<Key, std::vector<std::size_t>> open;
  for (std::size_t i = wanted.size(); i-- > 0;) open[key_of(wanted[i])].push_back(i);  // last element: the first wanted
  std::vector<bool> kept(wanted.size(), false);

  const auto filter = [&](std::vector<SongEvent>& list) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      bool keep = true;
      // Events that are no mark skip the lookup and stay.
      if (const auto raw = chords::raw_of(list[i], is_section)) {
        const auto found = open.find(key_of(*raw));
        keep = found != open.end() && !found->second.empty();
        if (keep) {
          kept[found->second.back()] = true;
          found->second.pop_back();
        }
      }
      if (!keep) continue;
      if (out != i) list[out] = std::move(list[i]);
      ++out;
    }
    list.resize(out);
  };
  filter(events);
  for (auto& track : tracks) filter(track.events);

  // Runs after the filtering, which would otherwise meet the new events with their keys already
  // used up and remove them.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (kept[i]) continue;
    if (const auto* section = std::get_if<chords::SectionAt>(&wanted[i])) add_marker(section->tick, section->name);
    else add_meta(std::get<chords::ChordAt>(wanted[i]).tick, kXfChord, chords::xf_chord_data(std::get<chords::ChordAt>(wanted[i]).mark));
  }
}

}  // namespace song_format

namespace song_format::chords {

bool is_section_name(std::string_view text) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "Intro A",  "Intro B",  "Intro C",    "Intro D",    "Main A",     "Main B",     "Main C",     "Main D",    "Ending A",
      "Ending B", "Ending C", "Ending D",   "Fill In AA", "Fill In BB", "Fill In CC", "Fill In DD", "Fill In BA"};
  return std::find(kNames.begin(), kNames.end(), text) != kNames.end();
}

// is_section must hold a function, since calling an empty one throws at the first Marker.
std::optional<RawMark> raw_of(const SongEvent& event, const SectionTest& is_section) {
  const auto* meta = event.event.meta();
  if (meta == nullptr) return std::nullopt;
  if (meta->meta_type == smf::kMarker) {
    std::string text = sty_format::text::decode_lossy(meta->data);
    if (is_section(text)) return SectionAt{event.event.tick, std::move(text)};
  } else if (meta->meta_type == kXfChord) {
    if (const auto mark = parse_xf_chord(meta->data)) return ChordAt{event.event.tick, *mark};
  }
  return std::nullopt;
}

// Root and bass are reduced before they are compared, so root 0 with bass 12 is written as having
// no separate bass.
std::vector<std::uint8_t> xf_chord_data(const ChordMark& mark) {
  const std::size_t root = mark.root % 12;
  const std::size_t bass = mark.bass % 12;
  return {0x43, 0x7B, 0x01, u8(kNoteBytes[root]), std::min<u8>(mark.type, 34), bass != root ? u8(kNoteBytes[bass]) : u8(0x7F), 0x7F};
}

void StyleMarks::normalize() {
  keep_last_per_tick(sections, [](const auto& entry) { return entry.first; });
  keep_last_per_tick(chords, [](const auto& entry) { return entry.first; });
}

void StyleMarks::set_section(std::uint64_t tick, std::string name) { put(sections, tick, std::move(name)); }

void StyleMarks::set_chord(std::uint64_t tick, ChordMark mark) { put(chords, tick, mark); }

namespace {

// The value is taken out before put, whose insertion may invalidate the iterator. With from equal
// to to, the entry returns to its place.
template <typename T>
void move_entry(std::vector<std::pair<std::uint64_t, T>>& list, std::uint64_t from, std::uint64_t to) {
  auto at = std::lower_bound(list.begin(), list.end(), from, [](const auto& entry, std::uint64_t t) { return entry.first < t; });
  if (at == list.end() || at->first != from) return;
  T value = std::move(at->second);
  list.erase(at);
  put(list, to, std::move(value));
}

}  // namespace

void StyleMarks::move_section(std::uint64_t from, std::uint64_t to) { move_entry(sections, from, to); }

void StyleMarks::move_chord(std::uint64_t from, std::uint64_t to) { move_entry(chords, from, to); }

}  // namespace song_format::chords
