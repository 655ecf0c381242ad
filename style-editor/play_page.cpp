/*
 * Turns the style's data and one frame's player state into the texts, chip rows and fills of the
 * play page. Sections::of first copies what a frame needs; grid then builds chips that carry an
 * index into that copied list, and chip_hint looks the name and bars up by the same index. A chip
 * therefore belongs to the Sections it was built from. The functions keep nothing between calls,
 * so a changed snapshot shows once they are called again.
 */
#include "style-editor/play_page.h"

#include <algorithm>

#include <fmt/format.h>

#include "style-editor/player_messages.h"

namespace style_editor::page {

namespace {

// Indexed by the variation number 0-3, for the lettered rows and for the doubled letters of the
// fill chip.
constexpr std::array<char, 4> kLetters = {'A', 'B', 'C', 'D'};

// Indexed by the key number modulo 12, starting at C.
constexpr std::array<std::string_view, 12> kKeyNames = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                        "F#", "G",  "G#", "A",  "Bb", "B"};

// A row of lettered chips: "{prefix} A" .. "{prefix} D" for the sections that exist.
GridRow lettered_row(const char* label, const std::array<std::optional<std::uint16_t>, 4>& four, std::uint8_t kind,
                     std::optional<std::uint8_t> selected, std::size_t sections) {
  GridRow row{label, {}, false};
  for (std::uint8_t i = 0; i < 4; ++i) {
    // The map may name a section beyond the copied list, so the index is checked too. A skipped
    // slot does not shift the letters: with B absent, the row reads A, C, D.
    if (!four[i] || *four[i] >= sections) continue;
    // `selected` without a value equals no index, so no chip of the row is marked.
    row.chips.push_back({fmt::format("{} {}", label, kLetters[i]), *four[i], Action{kind, i}, selected == i});
  }
  return row;
}

}  // namespace

Sections Sections::of(const style_engine::StyleData& data, const std::vector<std::uint64_t>& bars) {
  Sections out;
  // A section without a bar count is left out, as is a count without a section. The map below is
  // copied whole and can still point past this list, which is why grid compares its indexes with
  // the count.
  const std::size_t count = std::min(data.patterns.size(), bars.size());
  out.list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.list.emplace_back(data.patterns[i].name, bars[i]);
  // position_line divides by both values, so a zero in the data must not get through.
  out.bar_ticks = std::max<std::uint64_t>(data.bar_ticks, 1);
  out.ppq = std::max<std::uint64_t>(data.ppq, 1);
  out.tempo = data.tempo_bpm;
  out.map = data.sections;
  return out;
}

std::string file_line(const StyleDoc& doc) {
  const auto& sections = doc.style.sections;
  // The format is told by a section named SFF1 or SFF2; a style with neither shows a dash.
  const auto marker = std::find_if(sections.begin(), sections.end(),
                                   [](const auto& section) { return section.name == "SFF1" || section.name == "SFF2"; });
  const auto [numerator, denominator] = doc.style.time_signature();
  return fmt::format("{} · «{}» · {}/{} · PPQ {} · CASM {}{}", marker == sections.end() ? "—" : marker->name,
                     shown_name(doc.style), numerator, denominator, doc.style.ppq,
                     doc.style.casm() ? "есть" : "нет", doc.modified() ? " · изменён" : "");
}

std::string position_line(const Sections& sections, const panel::Snapshot& now) {
  if (!now.playing) return "остановлен";
  const std::string name = now.current_section < sections.list.size()
                               ? panel::section_label(sections.list[now.current_section].first)
                               : std::string("?");
  // Bars and beats count from 1, and a beat is `ppq` ticks long whatever the time signature. With
  // 1920 ticks a bar and a PPQ of 480, position 2400 is bar 2, beat 2.
  const std::uint64_t bar = now.position / sections.bar_ticks + 1;
  const std::uint64_t beat = now.position % sections.bar_ticks / sections.ppq + 1;
  std::string pending;
  if (now.pending_section && *now.pending_section < sections.list.size())
    pending = fmt::format("  → {} со следующего такта", panel::section_label(sections.list[*now.pending_section].first));
  return fmt::format("{}  такт {}  доля {}{}", name, bar, beat, pending);
}

std::vector<GridRow> grid(const Sections& sections, const panel::Snapshot& now) {
  const auto& map = sections.map;
  const std::size_t count = sections.list.size();
  std::vector<GridRow> rows;
  // Drops a row that got no chips; the Fill row below goes around this check.
  auto keep = [&](GridRow row) {
    if (!row.chips.empty()) rows.push_back(std::move(row));
  };
  keep(lettered_row("Intro", map.intro, Action::INTRO, now.armed_intro, count));
  GridRow main = lettered_row("Main", map.main, Action::MAIN, now.variation, count);
  // Asks for a fill of any variation, not just the current one. If only B has a fill and A is
  // current, the row still appears without a chip, because it also holds the Auto Fill box.
  const bool any_fill = std::any_of(map.fill.begin(), map.fill.end(), [](const auto& f) { return f.has_value(); }) ||
                        map.break_fill.has_value();
  if (!main.chips.empty()) {
    rows.push_back(std::move(main));
    if (any_fill) {
      GridRow fill{"Fill", {}, true};
      // The mask keeps the index inside the four letters and fills.
      const std::uint8_t variation = now.variation & 3;
      // Only the current variation's fill is offered, and its action carries no letter, so the
      // label follows the variation: "Fill BB" while B is current.
      if (const auto own = map.fill[variation]; own && *own < count)
        fill.chips.push_back({fmt::format("Fill {}{}", kLetters[variation], kLetters[variation]), *own,
                              Action::Fill(), false});
      if (map.break_fill && *map.break_fill < count)
        fill.chips.push_back({"Break", *map.break_fill, Action::Break(), false});
      rows.push_back(std::move(fill));
    }
  }
  keep(lettered_row("Ending", map.ending, Action::ENDING, std::nullopt, count));
  GridRow others{"Прочие", {}, false};
  // Sections of no other kind carry no action, so a click selects them instead of sending
  // something to the player.
  for (std::size_t i = 0; i < count; ++i)
    if (map.kind(i) == style_engine::SectionMap::OTHER) others.chips.push_back({panel::section_label(sections.list[i].first), i, std::nullopt, false});
  keep(std::move(others));
  // The bar counts are added last, in one place for all rows. Each chip's section was checked
  // against the count above, so the lookup stays in range.
  for (auto& row : rows)
    for (auto& chip : row.chips) chip.label = fmt::format("{} ({})", chip.label, sections.list[chip.section].second);
  return rows;
}

std::string chip_hint(const Sections& sections, const GridChip& chip, const std::string& action_hint) {
  // `at` throws std::out_of_range for a chip whose section is not in this list.
  const auto& [name, bars] = sections.list.at(chip.section);
  if (!chip.action) return fmt::format("{}, тактов: {}", panel::section_label(name), bars);
  return fmt::format("{}, тактов: {}. {}", panel::section_label(name), bars, action_hint);
}

ChipFill chip_fill(const GridChip& chip, const panel::Snapshot& now) {
  // Playing comes before pending, so a section queued to follow itself shows as current. While
  // stopped, no chip is current.
  if (now.playing && chip.section == now.current_section) return ChipFill::Current;
  if (now.pending_section == chip.section) return ChipFill::Pending;
  return ChipFill::Plain;
}

std::string split_text(std::uint8_t split) {
  // A split above 127 counts as 127, shown as "G8 (127)": 127 % 12 is 7, and 127 / 12 - 2 is 8.
  // Key 0 gives "C-2 (0)".
  const int key = std::min<int>(split, 127);
  return fmt::format("{}{} ({})", kKeyNames[std::size_t(key % 12)], key / 12 - 2, key);
}

std::string trigger_text(const Settings& settings, Action action) {
  const auto stored = settings.midi.find(action.key());
  // The label is made from the converted trigger, so a stored value out of range shows as the
  // player would get it.
  return stored == settings.midi.end() ? "—" : convert::player_trigger(stored->second).label();
}

std::string key_text(const Settings& settings, Action action) {
  const auto key = settings.keys.find(action.key());
  return key == settings.keys.end() ? "—" : key->second;
}

}  // namespace style_editor::page
