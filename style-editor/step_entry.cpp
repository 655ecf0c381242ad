// The editing kit's step entry and recording takes as the editor offers them.

#include "editing/chord_step.h"
#include "editing/section_names.h"
#include "style-editor/style_editor.h"

namespace style_editor {

// Each style step call gets a view built at that moment from the open part, the session, the
// followed part and the step settings. The session may be empty here, unlike in the song's view.
stepui::StyleStep StyleEditor::style_step_view() {
  return {style_part(), style_step, step_follow, settings.song.step};
}

// Needs an open song step session, because song.step is dereferenced unchecked; both callers test
// it first. Without a song the ppq stays empty. The two callbacks bring finished edits back to
// this editor, either through chord_step or straight into the song.
stepui::SongStep StyleEditor::song_step_view() {
  std::optional<std::uint32_t> ppq;
  if (song.song) ppq = song.song->ppq;
  return {*song.step,
          ppq,
          settings.song.step_chords,
          [this](const std::optional<song_engine::step::StepEdit>& edit) { chord_step(edit); },
          [this](const song_engine::step::StepEdit& edit) { song.step_edit(edit); },
          settings.song.step,
          messages};
}

std::optional<stepui::StepTarget> StyleEditor::style_step_follow() { return stepui::style_step_follow(style_step_view()); }

void StyleEditor::style_step_action(std::uint8_t action) { stepui::style_step_action(style_step_view(), action); }

void StyleEditor::style_step_key(const song_engine::rec::StepKey& key) { stepui::style_step_key(style_step_view(), key); }

void StyleEditor::step_action(std::uint8_t action) {
  if (song.step) stepui::step_action(song_step_view(), action);
}

void StyleEditor::after_step_controls(const stepui::StepPanelResult& result) {
  std::optional<stepui::SongStep> song_step;
  // The view is built only while a session is open, since song_step_view dereferences it. A
  // missing session or song player reaches the helper as a null pointer.
  if (song.step) song_step.emplace(song_step_view());
  stepui::after_step_controls(result, settings.song.step, song.control ? &*song.control : nullptr,
                              [this] { save_settings(); }, song_step ? &*song_step : nullptr, style_step_view());
}

void StyleEditor::stop_recording() {
  std::optional<OpenStyle> open_style;
  // Without an open document the recorder still gets stopped, but with no style or history to work
  // on.
  if (doc) open_style.emplace(OpenStyle{doc->style, doc->history});
  doc::stop_recording({pattern_rec, rec_notes, style_control ? &*style_control : nullptr, settings.auto_quant,
                       open_style, clipboard, messages});
}

void StyleEditor::chord_step(const std::optional<song_engine::step::StepEdit>& edit) {
  // Bits 24-31 of the input word hold the fingering index, so "Fingered On Bass" gives 2 and
  // "Multi Finger" gives 0. The shift binds before the mask, which then cuts off the split point
  // lying above in bits 32-39.
  const auto fingering = std::uint8_t(settings.input.to_input() >> 24 & 0xFF);
  song::chord_step(song, {fingering, settings.song.step_section, loaded_style()}, edit, messages);
}

// Null unless both a document is open and its style data exists. The pointer leads into
// style_data, so don't keep it past a change of that member.
const style_engine::StyleData* StyleEditor::loaded_style() const { return doc && style_data ? &*style_data : nullptr; }

bool StyleEditor::section_test(std::string_view text) const { return song::is_section(text, loaded_style()); }

std::vector<std::string> StyleEditor::chord_section_names() const { return song::chord_section_names(loaded_style()); }

}  // namespace style_editor
