// The Style tab's roll sounds a clicked key or note on the selected part.

#include <algorithm>

#include "style-editor/channel_bars.h"
#include "style-editor/style_editor.h"

namespace style_editor {

void StyleEditor::roll_audition() {
  const auto note = std::exchange(style_roll.audition, std::nullopt);
  if (!note || !doc || section >= doc->style.sections.size()) return;
  const auto part_channel = std::uint8_t(part + 8);
  const editor::PartSetups setups = editor::part_setups(doc->style, section, part);
  std::optional<sty_format::edit::Voice> voice = setups.section.voice ? setups.section.voice : setups.sint.voice;
  if (voice) voice = routing(settings).voice_for(part, *voice);
  if (style_control)
    style_control->audition(part_channel, editor::audition_word(voice), note->first, std::max<std::uint8_t>(note->second, 1), 20000);
}

}  // namespace style_editor
