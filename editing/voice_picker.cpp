/*
 * Works out the picker's texts, its found rows and the row an arrow key leads to, without drawing
 * or keeping state. filter_voices gives positions in the voice list, while arrow_target takes and
 * returns positions in those found rows, so a caller goes through rows to reach an entry.
 */
#include "editing/voice_picker.h"

#include <fmt/format.h>

#include "common/text.h"

namespace style_editor::widgets {

std::string voice_caption(const voices::VoiceList& voices, const Voice& voice, bool set) {
  if (!set) return "— не задан —  ▼";
  if (const auto* entry = voices::find(voices, voice.msb, voice.lsb, voice.program))
    return fmt::format("{}  ▼", entry->name);
  return fmt::format("{}/{}/{}  ▼", voice.msb, voice.lsb, int(voice.program) + 1);
}

std::string voice_row(const voices::VoiceEntry& entry) {
  return fmt::format("{} · {} ({}/{}/{})", entry.name, entry.category, entry.msb, entry.lsb, int(entry.program) + 1);
}

void filter_voices(const voices::VoiceList& voices, std::string_view search, std::vector<std::uint32_t>& rows) {
  rows.clear();
  // Folded once here, since matches compares with names and categories already in lower case.
  const std::string folded = common::text::to_lower(search);
  for (std::size_t i = 0; i < voices.size(); ++i)
    if (voices.matches(i, folded)) rows.push_back(std::uint32_t(i));
}

std::optional<std::size_t> arrow_target(const voices::VoiceList& voices, const std::vector<std::uint32_t>& rows,
                                        const Voice& voice, std::optional<std::size_t> highlighted, bool up,
                                        bool down) {
  if (rows.empty() || !(up || down)) return std::nullopt;
  const auto shows_voice = [&](std::size_t position) { return voice_of(voices[rows[position]]) == voice; };
  std::optional<std::size_t> current;
  // A highlight from an earlier search may lie past the rows or show another voice, and is then
  // ignored. Where it holds, it carries Down past rows with equal numbers, at which the scan below
  // would always return to the first.
  if (highlighted && *highlighted < rows.size() && shows_voice(*highlighted)) {
    current = highlighted;
  } else {
    for (std::size_t i = 0; i < rows.size() && !current; ++i)
      if (shows_voice(i)) current = i;
  }
  if (!current) return down ? 0 : rows.size() - 1;
  if (down) return std::min(*current + 1, rows.size() - 1);
  return *current == 0 ? 0 : *current - 1;
}

}  // namespace style_editor::widgets
