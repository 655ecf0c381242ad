/*
 * Turns a loaded style into the eight rows of the voices grid and works out what an edit to a row
 * changes. A row's voice copy is edited apart from the style, then compared with the stored setup,
 * so an untouched row yields no change. The remaining functions match a voice against the voice
 * map or voice list and build display text. Nothing here keeps state or modifies the style.
 */
#include "style-editor/voices_panel.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "editing/style_part.h"
#include "style-editor/player_messages.h"

namespace style_editor::editor {

std::optional<std::array<VoiceRow, 8>> voice_rows(const sty_format::Style& style, std::size_t section) {
  if (style.sections.empty()) return std::nullopt;
  // An index past the end reads the last section: 9 with four sections gives 3.
  const std::size_t s = std::min(section, style.sections.size() - 1);
  const auto& events = style.sections[s];
  const auto sint = std::find_if(style.sections.begin(), style.sections.end(), [](const auto& x) { return x.name == "SInt"; });
  std::array<VoiceRow, 8> rows;
  for (std::uint8_t part = 0; part < 8; ++part) {
    VoiceRow& row = rows[part];
    // Rows 0-7 stand for parts 8-15.
    row.source = source_channel(style, s, std::uint8_t(part + 8));
    if (sint != style.sections.end()) row.sint = sty_format::Style::setup_of(sint->events, row.source, std::nullopt);
    row.section_voice = sty_format::Style::setup_of(events.events, row.source, events.start).voice;
  }
  return rows;
}

std::optional<ChannelSetup> changed_sint(const ChannelSetup& stored, const Voice& copy) {
  // A row shows a missing voice as 0/0/0, so an untouched copy must not count as a new voice. If a
  // voice is stored, 0/0/0 is a real edit.
  const bool present = stored.voice || copy != Voice{};
  const std::optional<Voice> next = present ? std::optional(copy) : std::nullopt;
  if (next == stored.voice) return std::nullopt;
  // Starting from the stored setup keeps its mixer values.
  ChannelSetup setup = stored;
  setup.voice = next;
  return setup;
}

std::string_view mode_text(std::string_view mode) {
  for (const auto& [stored, text] : VOICE_MODES)
    if (stored == mode) return text;
  return VOICE_MODES[1].second;
}

// The result points into the map, so it is valid only until the vector changes.
const VoiceMapConfig* map_row_for(const std::vector<VoiceMapConfig>& map, const Voice& voice) {
  const auto row = std::find_if(map.begin(), map.end(), [&](const VoiceMapConfig& r) {
    return (r.from[0] & 0x7F) == (voice.msb & 0x7F) && (r.from[1] & 0x7F) == (voice.lsb & 0x7F) &&
           convert::program(r.from[2]) == voice.program;
  });
  return row == map.end() ? nullptr : &*row;
}

VoiceMapConfig new_map_row(std::span<const voices::VoiceEntry> list, const Voice& voice) {
  const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) {
    return e.msb == voice.msb && e.lsb == voice.lsb && e.program == voice.program;
  });
  // Voices count programs from 0 and map rows from 1: program 4 is written as 5.
  const auto program = std::uint8_t(voice.program + 1);
  return {entry == list.end() ? std::string() : entry->name, {voice.msb, voice.lsb, program}, {0, 0, program}};
}

std::string voice_name(std::span<const voices::VoiceEntry> list, const Voice& voice) {
  for (const auto& e : list)
    if (e.msb == voice.msb && e.lsb == voice.lsb && e.program == voice.program) return e.name;
  return "—";
}

bool passes_filter(const voices::VoiceEntry& entry, std::string_view filter) {
  if (filter.empty()) return true;
  const std::string wanted = common::text::to_lower(filter);
  return common::text::to_lower(entry.name).find(wanted) != std::string::npos ||
         common::text::to_lower(entry.category).find(wanted) != std::string::npos;
}

std::string entry_text(const voices::VoiceEntry& entry) {
  return fmt::format("{} · {} ({}/{}/{})", entry.name, entry.category, entry.msb, entry.lsb, entry.program + 1);
}

}  // namespace style_editor::editor
