#pragma once
// The Styles page in play mode, as rules on the editor's state: the file row's line, the play position, the
// section grid's rows and chips, the split point's text and the controls panel's cells. The drawing is in view/.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "style-editor/panel.h"
#include "style-editor/settings.h"
#include "style-editor/style_doc.h"
#include "style-engine/learn.h"
#include "style-engine/style_data.h"

namespace style_editor::page {

using style_engine::learn::Action;

// The player data as one frame of the page reads it.
struct Sections {
  std::vector<std::pair<std::string, std::uint64_t>> list;  // name and bars of each player section
  std::uint64_t bar_ticks = 1;                              // at least 1
  std::uint64_t ppq = 1;                                    // at least 1
  double tempo = 120.0;                                     // the style's own
  style_engine::SectionMap map;

  // The first min(sections, bar counts) sections of the data.
  static Sections of(const style_engine::StyleData& data, const std::vector<std::uint64_t>& bars);
};

// "{kind} · «{name}» · {n}/{d} · PPQ {} · CASM есть|нет" and " · изменён" while modified.
std::string file_line(const StyleDoc& doc);

// "{section}  такт {}  доля {}" and "  → {pending} со следующего такта" while playing, else "остановлен".
std::string position_line(const Sections& sections, const panel::Snapshot& now);

// A chip of the section grid.
struct GridChip {
  std::string label;              // "Main A (4)", "Fill AA (1)", "Break (1)", or the section's own name and bars
  std::size_t section = 0;
  std::optional<Action> action;   // none: a click selects the section
  bool selected = false;          // the armed intro, the current main variation
};

// A row of the grid: "Intro", "Main", "Fill", "Ending" or "Прочие". The Fill row also holds the Auto Fill box.
struct GridRow {
  std::string label;
  std::vector<GridChip> chips;
  bool fill_row = false;
};

// The rows, each only when one of its sections exists; the Fill row only together with the Main row.
std::vector<GridRow> grid(const Sections& sections, const panel::Snapshot& now);

// A chip's hover text: "{name}, тактов: {bars}" and ". {hint}" for a chip with an action.
std::string chip_hint(const Sections& sections, const GridChip& chip, const std::string& action_hint);

// How a chip is filled: as the playing section, as the pending one, or plainly.
enum class ChipFill { Plain, Current, Pending };
ChipFill chip_fill(const GridChip& chip, const panel::Snapshot& now);

// The split field's text: "C3 (60)", "F#2 (54)", "Eb4 (75)".
std::string split_text(std::uint8_t split);

inline constexpr std::array<std::string_view, 4> kFingerings = {"Multi Finger", "Fingered", "Fingered On Bass",
                                                                "Single Finger"};

// The controls panel's MIDI cell: the stored trigger as the player reads it, or "—".
std::string trigger_text(const Settings& settings, Action action);
// Its PC key cell: the key's name, or "—".
std::string key_text(const Settings& settings, Action action);

}  // namespace style_editor::page
