#pragma once
// The rules of the Styles tab's edit page: the playable sections and the selected section's correction, the values
// the page hands its bars, step bar and piano roll, the roll toolbar's states and texts, the track copy, and the
// voice a click on the roll's keyboard sounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editing/note_id.h"
#include "editing/quantize.h"
#include "editing/style_part.h"
#include "style-engine/style_data.h"
#include "sty-format/style.h"

namespace style_editor::editor {

// A section the section bar offers: its label, index and length in bars.
struct PlayableSection {
  std::string label;
  std::size_t index = 0;
  std::uint64_t bars = 0;
  bool operator==(const PlayableSection&) const = default;
};

// Every section but "SFF1", "SFF2" and "SInt", in file order.
std::vector<PlayableSection> playable_sections(const sty_format::Style& style);

// The selected section as the page keeps it: a playable section stays; anything else becomes the first playable
// "Main A", else the first playable section; unchanged without playable sections.
std::size_t corrected_section(const sty_format::Style& style, std::size_t section);

// Section length in ticks (0 when its end lies before its start).
std::uint64_t section_ticks(const sty_format::Style& style, std::size_t section);

// What the page hands the step bar and the roll for the selected section and part.
struct TrackView {
  std::string step_label;      // "→ {}, канал {}"
  std::uint64_t bar_ticks = 1;
  std::uint64_t beat_ticks = 1;
  std::uint64_t section_ticks = 0;
  std::uint64_t snap = 1;      // the quantize grid's step
  std::uint32_t ppq = 1;
  std::uint8_t source = 8;     // the part's source channel
  std::vector<sty_format::edit::Note> notes;
  std::vector<std::pair<std::size_t, std::string>> others;  // every other playable section: index and name
};
// The section must exist. The part's notes are the section's, or those given (Style::notes of the same).
TrackView track_view(const sty_format::Style& style, std::size_t section, std::uint8_t part, quantize::Grid grid);
TrackView track_view(const sty_format::Style& style, std::size_t section, std::uint8_t part, quantize::Grid grid,
                     std::vector<sty_format::edit::Note> notes);

// The track-copy target kept in the list of other sections: the first one's when it is not there.
std::size_t kept_copy_target(const TrackView& view, std::size_t target);

// The part's notes copied into the target section as "копировать дорожку": notes that start past its end drop out,
// notes crossing it are cut.
void copy_track(const StylePart& target, std::size_t to_section, const std::vector<sty_format::edit::Note>& notes);

// The roll toolbar's states and texts.
struct Toolbar {
  bool remove = false;      // "Удалить": a selection
  bool level = false;       // "Выровнять velocity": the track has notes
  bool copy = false;        // "Копировать": a selection
  bool paste = false;       // "Вставить ({})": a clipboard
  std::string paste_label;
  std::string level_hover;
};
Toolbar toolbar(const piano::Selection& selection, std::size_t notes, std::size_t clipboard,
                const quantize::VelocityLevel& level);

// The player plays the pattern named like the section: the pattern index of the first one.
std::optional<std::size_t> pattern_named(const style_engine::StyleData& data, const std::string& name);

}  // namespace style_editor::editor
