/*
 * Derives what the edit page and import panel show, reading the style or the loaded file without
 * changing it. page_facts joins the counts for all eight parts with the notes and setups of the
 * selected one.
 */
#include "style-editor/page_facts.h"

#include <algorithm>

namespace style_editor::editor {

std::array<std::size_t, 8> part_note_counts(const sty_format::Style& style, std::size_t section) {
  const sty_format::Section& shown = style.sections[section];
  // The part each source channel feeds; 8 for none.
  std::array<std::uint8_t, 16> part_of;
  // If two parts name the same source channel, the higher part overwrites the lower and gets its
  // notes.
  part_of.fill(8);
  for (std::uint8_t part = 0; part < 8; ++part)
    for (const std::uint8_t source : style.sources_for(shown.name, std::uint8_t(part + 8))) part_of[source & 0x0F] = part;
  // The ninth slot collects notes of channels that feed no part; the copy below leaves it out.
  std::array<std::size_t, 9> counts{};
  for (const auto& event : shown.events) {
    const auto* c = event.channel();
    // A note-on with velocity 0 is a note-off in MIDI, so it starts no note.
    if (c != nullptr && (c->status & 0xF0) == 0x90 && c->data2 > 0) ++counts[part_of[c->status & 0x0F]];
  }
  std::array<std::size_t, 8> out{};
  std::copy_n(counts.begin(), out.size(), out.begin());
  return out;
}

PageFacts page_facts(const sty_format::Style& style, std::size_t section, std::uint8_t part) {
  PageFacts facts;
  facts.note_counts = part_note_counts(style, section);
  facts.notes = style.notes(section, std::uint8_t(part + 8));
  facts.setups = part_setups(style, section, part);
  facts.voice_rows = voice_rows(style, section);
  return facts;
}

ImportFacts import_facts(const MidiImport& import) {
  return {import.file_text(), import.track_labels(), import.channels(), import.file.bars()};
}

}  // namespace style_editor::editor
