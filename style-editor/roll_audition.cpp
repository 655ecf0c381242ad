// The Style tab's roll sounds a clicked key or note on the selected part.

#include <algorithm>

#include "style-editor/style_editor.h"

namespace style_editor {

namespace {

// A voice as the style player's audition takes it: bit 0 set, bank MSB, LSB and program in the bytes above.
std::uint32_t packed(const std::optional<sty_format::edit::Voice>& voice) {
  if (!voice) return 0;
  return 1u | std::uint32_t(voice->msb) << 8 | std::uint32_t(voice->lsb) << 16 | std::uint32_t(voice->program) << 24;
}

// The part's voice in the section at its start, else in "SInt".
std::optional<sty_format::edit::Voice> part_voice(const sty_format::Style& style, std::size_t section,
                                                  std::uint8_t channel) {
  const auto& shown = style.sections[section];
  if (auto voice = sty_format::Style::setup_of(shown.events, channel, shown.start).voice) return voice;
  for (const auto& s : style.sections)
    if (s.name == "SInt") return sty_format::Style::setup_of(s.events, channel, std::nullopt).voice;
  return std::nullopt;
}

}  // namespace

void StyleEditor::roll_audition() {
  const auto note = std::exchange(style_roll.audition, std::nullopt);
  if (!note || !doc || section >= doc->style.sections.size()) return;
  const auto part_channel = std::uint8_t(part + 8);
  std::optional<sty_format::edit::Voice> voice =
      part_voice(doc->style, section, source_channel(doc->style, section, part_channel));
  if (voice) voice = routing(settings).voice_for(part, *voice);
  if (style_control)
    style_control->audition(part_channel, packed(voice), note->first, std::max<std::uint8_t>(note->second, 1), 20000);
}

}  // namespace style_editor
