/*
 * Turns a style and the selected section and part into the values the edit page draws, and
 * replaces selections that no longer fit. Setup sections are filtered out, but the indexes handed
 * on remain positions in style.sections, so they can be passed straight back in. track_view lists
 * the possible copy targets, kept_copy_target checks the chosen one against that list, and
 * copy_track writes the notes there.
 */
#include "style-editor/edit_page.h"

#include <algorithm>

#include <fmt/format.h>

#include "style-editor/channel_bars.h"
#include "style-editor/panel.h"

namespace style_editor::editor {

std::vector<PlayableSection> playable_sections(const sty_format::Style& style) {
  std::vector<PlayableSection> out;
  for (std::size_t i = 0; i < style.sections.size(); ++i) {
    const std::string& name = style.sections[i].name;
    if (!sty_format::is_setup_section(name)) out.push_back({panel::section_label(name), i, style.section_bars(i)});
  }
  return out;
}

// One pass is enough: "Main A" returns at once, while the first playable section is remembered as
// the fallback. With SFF1, SInt, Intro A, Main A and index 0 selected the result is 3; without
// Main A it is 2.
std::size_t corrected_section(const sty_format::Style& style, std::size_t section) {
  const auto& sections = style.sections;
  const auto playable = [&](std::size_t i) { return i < sections.size() && !sty_format::is_setup_section(sections[i].name); };
  if (playable(section)) return section;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!playable(i)) continue;
    if (sections[i].name == "Main A") return i;
    if (!first) first = i;
  }
  return first.value_or(section);
}

std::uint64_t section_ticks(const sty_format::Style& style, std::size_t section) {
  const std::uint64_t start = style.sections[section].start;
  const std::uint64_t end = style.section_end(section);
  // Guards the unsigned subtraction, which would wrap for an end before the start.
  return end > start ? end - start : 0;
}

TrackView track_view(const sty_format::Style& style, std::size_t section, std::uint8_t part, quantize::Grid grid) {
  return track_view(style, section, part, grid, style.notes(section, std::uint8_t(part + 8)));
}

TrackView track_view(const sty_format::Style& style, std::size_t section, std::uint8_t part, quantize::Grid grid,
                     std::vector<sty_format::edit::Note> notes) {
  TrackView view;
  const std::uint8_t channel = std::uint8_t(part + 8);
  view.step_label = fmt::format("→ {}, канал {}", panel::section_label(style.sections[section].name), part + 9);
  view.bar_ticks = style.bar_ticks();
  // A bar of 1920 ticks in 4/4 gives 480 per beat. The inner maximum avoids division by a zero
  // numerator, the outer one a beat of 0 ticks when the bar is shorter than its numerator.
  view.beat_ticks = std::max<std::uint64_t>(1, view.bar_ticks / std::max<std::uint8_t>(style.time_signature().first, 1));
  view.section_ticks = section_ticks(style, section);
  view.ppq = style.ppq;
  view.snap = quantize::step(grid, style.ppq);
  view.source = source_channel(style, section, channel);
  view.notes = std::move(notes);
  for (std::size_t i = 0; i < style.sections.size(); ++i)
    if (i != section && !sty_format::is_setup_section(style.sections[i].name))
      view.others.emplace_back(i, style.sections[i].name);
  return view;
}

// With sections 3 and 5 listed, target 5 stays and target 4 becomes 3. An empty list leaves the
// target as it was.
std::size_t kept_copy_target(const TrackView& view, std::size_t target) {
  const bool listed = std::any_of(view.others.begin(), view.others.end(), [&](const auto& other) { return other.first == target; });
  return listed || view.others.empty() ? target : view.others.front().first;
}

// Works on a copy of the part with only the section changed, so the caller's selection stays put.
// Without an open style or with an index past the last section nothing is written.
void copy_track(const StylePart& target, std::size_t to_section, const std::vector<sty_format::edit::Note>& notes) {
  if (!target.open || to_section >= target.open->style.sections.size()) return;
  StylePart into = target;
  into.section = to_section;
  into.write_notes("копировать дорожку", notes);
}

Toolbar toolbar(const piano::Selection& selection, std::size_t notes, std::size_t clipboard,
                const quantize::VelocityLevel& level) {
  Toolbar out;
  out.remove = out.copy = !selection.empty();
  // Levelling needs only notes, not a selection, because with nothing selected it applies to the
  // whole track.
  out.level = notes > 0;
  out.paste = clipboard > 0;
  out.paste_label = fmt::format("Вставить ({})", clipboard);
  // Null when the level's target is not a fixed value; the text then names the average. A strength
  // of 0.5 reads as 50 %.
  const auto* fixed = std::get_if<quantize::VelocityLevel::Value>(&level.target);
  out.level_hover = fmt::format(
      "{} нот: velocity {}, сила {:.0f} % (настройки — в разделе «Квантизация»). Одним шагом отмены",
      selection.empty() ? "Всех" : "Выделенных", fixed ? fmt::format("к {}", fixed->velocity) : std::string("к среднему"),
      level.strength * 100.0);
  return out;
}

// None is kept apart from index 0, which is a real pattern: record_target passes it on, and the
// play and record buttons then do nothing.
std::optional<std::size_t> pattern_named(const style_engine::StyleData& data, const std::string& name) {
  const auto& patterns = data.patterns;
  const auto found = std::find_if(patterns.begin(), patterns.end(), [&](const auto& p) { return p.name == name; });
  if (found == patterns.end()) return std::nullopt;
  return std::size_t(found - patterns.begin());
}

}  // namespace style_editor::editor
