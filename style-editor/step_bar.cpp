// The Style tab's step bar as rules on the editor: switching style step entry on and off.

#include "style-editor/style_editor.h"

namespace style_editor {

namespace sp = song_engine::to_player;

void StyleEditor::style_step_switch(bool shown_on, std::uint64_t section_length) {
  if (shown_on != style_step.has_value()) return;
  if (shown_on) {
    style_step.reset();
    if (song.control) song.control->send(sp::StepMode{std::uint8_t(song.step.has_value())});
    return;
  }
  if (!doc || section >= doc->style.sections.size()) return;
  // One session at a time feeds the player's step mode.
  song.step.reset();
  if (style_playing()) style_control->send(style_engine::to_player::Stop{});
  stepui::StepSession session;
  auto& recorder = session.recorder;
  recorder.limited = true;
  recorder.end = section_length;
  recorder.fixed_velocity = false;
  recorder.dotted = false;
  recorder.triplet = false;
  recorder.note_value = song_engine::step::EIGHTH;
  recorder.gate = 1;
  recorder.track = source_channel(doc->style, section, std::uint8_t(part + 8));
  style_step = std::move(session);
  step_follow = {section, part};
  step_bar_shown = true;
  if (song.control) song.control->send(sp::StepMode{1});
}

}  // namespace style_editor
