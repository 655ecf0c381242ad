/*
 * Rewrites a style's ticks in place to change a section's length, and works out the voice and
 * mixer values a part shows. change_section_length drops or shortens what no longer fits through
 * cut_at, then shifts everything behind the section through moved, so the following sections keep
 * their own lengths. part_setups reads two setups for the same source channel, and PartSetups
 * answers from the section's one before it turns to SInt's. Nothing is remembered between calls.
 */
#include "style-editor/channel_bars.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "editing/style_part.h"
#include "editing/widgets.h"
#include "style-editor/panel.h"

namespace style_editor::editor {

namespace {

using sty_format::smf::TrackEvent;

// A shift below tick 0 stops at 0 instead of wrapping: with delta -480, tick 1920 becomes 1440 and
// tick 100 becomes 0.
std::uint64_t moved(std::uint64_t tick, std::int64_t delta) {
  return delta < 0 && std::uint64_t(-delta) > tick ? 0 : std::uint64_t(std::int64_t(tick) + delta);
}

// The section's events cut at the end tick: notes from it on dropped, notes crossing it closed there.
void cut_at(std::vector<TrackEvent>& events, std::uint64_t end) {
  // Counts the kept notes still sounding, per channel and key. A counter rather than a flag lets
  // overlapping notes on one key each get their own end.
  std::array<std::array<std::uint16_t, 128>, 16> open{};
  std::vector<TrackEvent> kept;
  kept.reserve(events.size());
  for (auto& event : events) {
    const auto* channel = event.channel();
    const std::uint8_t kind = channel != nullptr ? std::uint8_t(channel->status & 0xF0) : 0;
    const bool note_on = kind == 0x90 && channel->data2 > 0;
    const bool note_off = kind == 0x80 || (kind == 0x90 && channel->data2 == 0);
    if (!note_on && !note_off) {
      if (event.tick < end) kept.push_back(std::move(event));
      continue;
    }
    auto& count = open[channel->status & 0x0F][channel->data1 & 0x7F];
    if (note_on) {
      if (event.tick >= end) continue;
      ++count;
      kept.push_back(std::move(event));
    } else if (event.tick < end) {
      // A stray note-off is kept, but must not push the unsigned count below zero, where it would
      // wrap and look like open notes.
      if (count > 0) --count;
      kept.push_back(std::move(event));
    } else if (count > 0) {
      // Only the note-off of a kept note is pulled back. With the end at 1920, a note from 1800 to
      // 2000 ends at 1920, while one from 1920 to 2000 vanishes whole because its note-on was
      // never counted.
      --count;
      event.tick = end;
      kept.push_back(std::move(event));
    }
  }
  events = std::move(kept);
}

}  // namespace

void change_section_length(sty_format::Style& style, std::size_t section, std::uint64_t bars) {
  if (section >= style.sections.size()) return;
  const std::uint64_t bar = style.bar_ticks();
  // The outer maximum keeps the length at one tick or more even when a bar has 0 ticks.
  const std::uint64_t length = std::max<std::uint64_t>(std::clamp<std::uint64_t>(bars, 1, kMaxSectionBars) * bar, 1);
  auto& target = style.sections[section];
  const std::uint64_t start = target.start;
  const std::uint64_t end = style.section_end(section);
  const std::uint64_t current = end > start ? end - start : 0;
  if (length == current) return;
  const std::uint64_t new_end = start + length;
  const std::int64_t delta = std::int64_t(length) - std::int64_t(current);
  if (length < current) cut_at(target.events, new_end);
  // Events hold absolute ticks, so a section's start and its events must move by the same delta.
  // Going from 4 bars of 1920 ticks to 2 gives -3840, and a next section at 7680 starts at 3840.
  for (std::size_t later = section + 1; later < style.sections.size(); ++later) {
    auto& moving = style.sections[later];
    moving.start = moved(moving.start, delta);
    for (auto& event : moving.events) event.tick = moved(event.tick, delta);
  }
  if (style.end_of_track)
    style.end_of_track->tick = section + 1 == style.sections.size() ? new_end : moved(style.end_of_track->tick, delta);
}

// The voice comes whole from one setup, so bank and program numbers of two different voices are
// not mixed.
sty_format::edit::Voice PartSetups::voice() const {
  return section.voice.value_or(sint.voice.value_or(sty_format::edit::Voice{}));
}

std::optional<std::uint8_t> PartSetups::controller(std::uint8_t number) const {
  for (const auto& [controller, field] : sty_format::edit::kSetupControllers)
    if (controller == number) return section.*field ? section.*field : sint.*field;
  return std::nullopt;
}

PartSetups part_setups(const sty_format::Style& style, std::size_t section, std::uint8_t part) {
  PartSetups out;
  if (section >= style.sections.size()) return out;
  out.source = source_channel(style, section, std::uint8_t(part + 8));
  const auto& events = style.sections[section];
  out.section = sty_format::Style::setup_of(events.events, out.source, events.start);
  const auto sint = std::find_if(style.sections.begin(), style.sections.end(), [](const auto& s) { return s.name == "SInt"; });
  if (sint != style.sections.end()) out.sint = sty_format::Style::setup_of(sint->events, out.source, std::nullopt);
  return out;
}

std::string voice_bar_label(const sty_format::Style& style, std::size_t section, std::uint8_t part, const PartSetups& setups) {
  const std::string own = setups.section.voice && section < style.sections.size()
                              ? fmt::format(" (свой в «{}»)", panel::section_label(style.sections[section].name))
                              : std::string();
  return fmt::format("Звук канала {} {}{}:", part + 9, PART_NAMES[part & 7], own);
}

// Bit 0 tells voice 0/0/0, which gives 1, from no voice, which gives 0. MSB 8, LSB 0, program 33
// gives 0x21000801.
std::uint32_t audition_word(const std::optional<sty_format::edit::Voice>& voice) {
  if (!voice) return 0;
  return 1u | std::uint32_t(voice->msb & 0x7F) << 8 | std::uint32_t(voice->lsb & 0x7F) << 16 |
         std::uint32_t(voice->program & 0x7F) << 24;
}

}  // namespace style_editor::editor
