/*
 * Edits a part's notes by copying them split by scope, changing only the inside half, then joining
 * both and handing the whole list to write_notes under a step name. Without a target neither
 * command does anything. run_panel maps a frame's clicks to these commands, quantizing before
 * levelling.
 */
#include "editing/quantize_commands.h"

#include <optional>

#include <fmt/format.h>

namespace style_editor::quantize {

namespace {

// The part's notes in the section, split by the scope.
Scoped part_notes(const OpenStyle& doc, const StylePart& target, const piano::Selection& selection, bool selected) {
  return split_scope(doc.style.notes(target.section, target.channel()), selected ? &selection : nullptr);
}

// Notes in scope end up behind the others, so a partial selection changes the list's order. The
// move matters because notes is a reference, which a plain return would copy.
std::vector<Note> joined(Scoped scoped) {
  auto& notes = scoped.outside;
  notes.insert(notes.end(), scoped.inside.begin(), scoped.inside.end());
  return std::move(notes);
}

}  // namespace

void quantize_notes(const StylePart& target, const Quantize& settings, piano::Selection& selection, bool selected) {
  const OpenStyle* doc = target.target();
  if (doc == nullptr) return;
  const auto& style = doc->style;
  const std::uint64_t start = style.sections[target.section].start;
  const std::uint64_t end = style.section_end(target.section);
  Scoped scoped = part_notes(*doc, target, selection, selected);
  // An end not past the start gives loop 0, so no wrapping, instead of an unsigned underflow.
  settings.apply(scoped.inside, style.ppq, end > start ? end - start : 0);
  // Read after the notes have moved and before scoped is given away.
  if (selected) selection = piano::ids(scoped.inside);
  target.write_notes("квантизация", joined(std::move(scoped)));
}

void level_velocity(const StylePart& target, const VelocityLevel& settings, const piano::Selection& selection,
                    bool selected) {
  const OpenStyle* doc = target.target();
  if (doc == nullptr) return;
  Scoped scoped = part_notes(*doc, target, selection, selected);
  if (scoped.inside.empty()) return;
  const std::uint8_t level = settings.level_of(scoped.inside);
  settings.apply(scoped.inside, level);
  // Counted before scoped is moved from.
  const std::size_t count = scoped.inside.size();
  target.write_notes("выровнять velocity", joined(std::move(scoped)));
  target.messages.push_back(
      fmt::format("Velocity выровнена: нот {}, к {}, сила {:.0f} %", count, int(level), settings.strength * 100));
}

void run_panel(const StylePart& target, const Quantize& quantize, const VelocityLevel& level,
               piano::Selection& selection, const PanelClicks& clicks) {
  if (clicks.quantize_selection && selection_commands_enabled(selection))
    quantize_notes(target, quantize, selection, true);
  if (clicks.quantize_all) quantize_notes(target, quantize, selection, false);
  // Empty means no levelling, false the whole part, true the selection; a preset together with
  // level_selection ends as true.
  std::optional<bool> levelling;
  if (clicks.preset) levelling = false;
  if (clicks.level_selection && selection_commands_enabled(selection)) levelling = true;
  if (clicks.level_all) levelling = false;
  if (levelling) level_velocity(target, level, selection, *levelling);
}

}  // namespace style_editor::quantize
