#pragma once
// What the edit page derives every frame: from the open style, the parts' note counts in the section, the selected
// part's notes and setups, and the voices panel's rows; from the loaded MIDI file, the import panel's texts and
// channels. The editor keeps them (common/cached.h) while the state they come from stays, equal to deriving them anew.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "style-editor/channel_bars.h"
#include "style-editor/midi_import.h"
#include "style-editor/voices_panel.h"
#include "sty-format/style.h"

namespace style_editor::editor {

struct PageFacts {
  std::array<std::size_t, 8> note_counts{};   // per part: its notes in the section
  std::vector<sty_format::edit::Note> notes;  // the selected part's, as Style::notes gives them
  PartSetups setups;                          // the selected part's
  std::optional<std::array<VoiceRow, 8>> voice_rows;
};

// The parts' note counts in the section in one pass: each note-on of a part's source channels starts one of its
// notes, as in Style::notes. The section must exist.
std::array<std::size_t, 8> part_note_counts(const sty_format::Style& style, std::size_t section);

// The section must exist.
PageFacts page_facts(const sty_format::Style& style, std::size_t section, std::uint8_t part);

// Which state the facts are of: the document (a number the editor moves with every document it installs), its
// history's seq, the section and the part.
struct PageFactsKey {
  std::uint64_t document = 0;
  std::uint64_t seq = 0;
  std::size_t section = 0;
  std::uint8_t part = 0;
  bool operator==(const PageFactsKey&) const = default;
};

struct ImportFacts {
  std::string file_text;
  std::vector<std::string> track_labels;
  std::vector<std::uint8_t> channels;  // of the chosen track
  std::uint64_t bars = 0;              // the file's
};

ImportFacts import_facts(const MidiImport& import);

// Which file (a number the editor moves with every file it loads) and track choice.
struct ImportFactsKey {
  std::uint64_t file = 0;
  std::optional<std::size_t> track;
  bool operator==(const ImportFactsKey&) const = default;
};

}  // namespace style_editor::editor
