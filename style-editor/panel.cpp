/*
 * Turns the player's state and the open document into what the style panel shows. Snapshot::of
 * reads the shared status once, chips lays out the eight section buttons from that copy and the
 * section map, and chip_state with chip_look decides how each appears. Working from one copy keeps
 * the buttons of a frame in agreement with each other. The remaining functions make texts and
 * tempo values and hold no state.
 */
#include "style-editor/panel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

namespace style_editor::panel {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

constexpr std::array<std::string_view, 12> kPitchNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};

// The first section of the four that exists, with its letter.
std::optional<std::pair<std::uint8_t, std::size_t>> first_of(const std::array<std::optional<std::uint16_t>, 4>& four) {
  for (std::uint8_t i = 0; i < 4; ++i)
    if (four[i]) return std::pair{i, std::size_t(*four[i])};
  return std::nullopt;
}

}  // namespace

// The player's numbers become optionals: a negative pending section or learning slot means none,
// and an intro counts only from 0 to 3.
Snapshot Snapshot::of(const style_engine::StyleStatus& status) {
  Snapshot now;
  now.playing = status.playing.load(relaxed);
  now.position = status.position.load(relaxed);
  now.current_section = status.section.load(relaxed);
  if (const auto pending = status.pending.load(relaxed); pending >= 0) now.pending_section = std::size_t(pending);
  // Bit 24 tells a chord from none, since root 0 is a valid chord. 0x01070207 gives root 7, type 2
  // and 7 as the last value.
  if (const auto chord = status.chord.load(relaxed); chord & 0x1000000u)
    now.chord = style_engine::chord::Chord{std::uint8_t((chord >> 16 & 0xFF) % 12), std::uint8_t(chord >> 8 & 0xFF),
                                           std::uint8_t((chord & 0xFF) % 12)};
  now.acmp = status.accompaniment.load(relaxed);
  now.variation = std::uint8_t(status.variation.load(relaxed) & 3);
  now.sync_armed = status.sync_start.load(relaxed);
  if (const auto intro = status.armed_intro.load(relaxed); intro >= 0 && intro <= 3)
    now.armed_intro = std::uint8_t(intro);
  if (const auto slot = status.learning_slot.load(relaxed); slot >= 0) now.learning_slot = std::size_t(slot);
  return now;
}

// The order is fixed: intro, four mains, fill, break, ending. Mains, fill and break have an action
// even when the style lacks the section; intro and ending get one only together with a section.
std::array<Chip, 8> chips(const style_engine::SectionMap& map, const Snapshot& now) {
  std::array<Chip, 8> out;
  Chip& intro = out[0];
  intro.label = "Intro";
  intro.lit_stopped = now.armed_intro.has_value();
  // An armed intro the style does not have falls through to the first existing one.
  if (now.armed_intro && map.intro[*now.armed_intro]) {
    intro.section = *map.intro[*now.armed_intro];
    intro.action = Action::Intro(*now.armed_intro);
  } else if (const auto first = first_of(map.intro)) {
    intro.section = first->second;
    intro.action = Action::Intro(first->first);
  }
  static constexpr std::array<std::string_view, 4> kLetters = {"A", "B", "C", "D"};
  for (std::uint8_t i = 0; i < 4; ++i) {
    Chip& main = out[1 + i];
    main.label = kLetters[i];
    if (map.main[i]) main.section = *map.main[i];
    main.action = Action::Main(i);
    main.lit_stopped = now.variation == i;
  }
  const std::uint8_t variation = now.variation & 3;
  out[5] = {"Fill", map.fill[variation] ? std::optional<std::size_t>(*map.fill[variation]) : std::nullopt,
            Action::Fill(), false};
  out[6] = {"Break", map.break_fill ? std::optional<std::size_t>(*map.break_fill) : std::nullopt, Action::Break(),
            false};
  Chip& ending = out[7];
  ending.label = "End";
  // The ending follows the current variation if it can: with variation 2 and only Ending A
  // present, the button plays Ending A.
  if (map.ending[variation]) {
    ending.section = *map.ending[variation];
    ending.action = Action::Ending(variation);
  } else if (const auto first = first_of(map.ending)) {
    ending.section = first->second;
    ending.action = Action::Ending(first->first);
  }
  return out;
}

// The order of the tests sets the priority: lit beats queued, and queued beats disabled.
ChipLook chip_look(bool lit, bool queued, bool enabled, bool soft) {
  if (lit) return soft ? ChipLook::LitSoft : ChipLook::Lit;
  if (queued) return ChipLook::Queued;
  return enabled ? ChipLook::Plain : ChipLook::Disabled;
}

ChipState chip_state(const Chip& chip, const Snapshot& now, bool attached) {
  ChipState state;
  // While playing, the sounding section decides and a button without one stays dark; when stopped,
  // the armed intro or chosen variation lights up.
  state.lit = now.playing ? chip.section && *chip.section == now.current_section : chip.lit_stopped;
  // A playing section that is also pending shows as lit, not queued.
  state.queued = !state.lit && chip.section && now.pending_section && *chip.section == *now.pending_section;
  state.enabled = chip.section.has_value() && attached;
  return state;
}

std::string section_label(std::string_view name) {
  // This must come before the prefix rule, which would turn the name into "Fill BA".
  if (name == "Fill In BA") return "Break";
  std::string out(name);
  if (out.starts_with("Fill In ")) out.replace(0, 8, "Fill ");
  return out;
}

// Key 60 is C3, 54 is F#2 and 0 is C-2; values above 127 show as G8.
std::string split_name(std::uint8_t split) {
  const int key = std::min<int>(split, 127);
  return fmt::format("{}{}", kPitchNames[std::size_t(key % 12)], key / 12 - 2);
}

// A path that ends in a separator has no file name and is titled like an unsaved style.
std::string doc_title(const StyleDoc& doc) {
  if (!doc.path || !doc.path->has_filename()) return "новый стиль";
  return doc.path->filename().string();
}

std::string doc_subtitle(const StyleDoc& doc, std::size_t sections) {
  const auto [numerator, denominator] = doc.style.time_signature();
  return fmt::format("Yamaha STY · {}/{} · {} секций{}", numerator, denominator, sections,
                     doc.modified() ? " · изменён" : "");
}

// Moving right or up raises the tempo, as y grows downward: 40 up adds 10 BPM. The result is not
// limited here; clamped_tempo does that.
double dragged_tempo(double tempo, float drag_x, float drag_y) { return tempo + double(drag_x - drag_y) * 0.25; }

// Rounds first, so steps land on whole numbers: 119.6 and one step up gives 121.
double stepped_tempo(double tempo, int step) { return std::round(tempo) + step; }

double clamped_tempo(double tempo) { return std::clamp(tempo, 20.0, 400.0); }

// Negative values get a typographic minus, which is why the sign is written by hand and the number
// negated; transposer_message keeps the plain hyphen.
std::string transposer_text(int value) {
  if (value > 0) return fmt::format("+{}", value);
  if (value < 0) return fmt::format("−{}", -value);
  return "0";
}

std::string transposer_message(int value) { return value > 0 ? fmt::format("+{}", value) : fmt::format("{}", value); }

std::string right_hand_hint(const MidiOutConfig& midi_out) {
  if (midi_out.port.empty()) return "MIDI-выход не выбран (вкладка «Стили» → «MIDI-выход»): звука не будет";
  return fmt::format(
      "Клавиши выше точки разделения уходят на MIDI-выход «{}» — VSTi их не получают. Канал — на вкладке «Стили»",
      midi_out.port);
}

}  // namespace style_editor::panel
