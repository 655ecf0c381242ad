#pragma once
// Step entry around the step recorder: the session with its cursor undo, the style side (following the
// selected section and part, rest, tie and back-delete, the merged undo step of a run), the song side's
// actions, the step triggers for the song player and the handling of the step panel's result.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editing/history.h"
#include "editing/step_config.h"
#include "editing/style_part.h"
#include "song-engine/control.h"
#include "song-engine/step.h"

namespace style_editor::stepui {

using song_engine::step::StepEdit;

// The undo label of step entry; every step of a run between two cursor placements folds into one such step.
inline constexpr const char* STEP_LABEL = "пошаговая запись";

// Step actions are numbered as the song player's: song_engine::rec::StepAction (0 rest, 1 tie, 2 back-delete).
using Action = song_engine::rec::StepAction;

// One running step-entry session.
struct StepSession {
  song_engine::step::StepRec recorder;
  bool group_open = false;            // a step of this session went into the undo history
  std::uint64_t group_counter = 0;    // the counter when that happened
  std::vector<std::uint64_t> cursor_undo;  // where the cursor returns when a step run is undone
  std::vector<std::uint64_t> cursor_redo;  // ticks moved over by undo, moved back by redo
  std::uint64_t counter = 0;          // names the current run: its merge key is "step {counter}"
  std::uint64_t anchor = 0;           // the cursor of the last placement, undo or redo

  // Puts the cursor at the tick and starts a new run: steps, held keys and the chord are dropped.
  void place_cursor(std::uint64_t tick);
  // After an undo request (the undone label, or none): an undone step run returns the cursor to its start.
  void after_undo(const std::optional<std::string>& label);
  // After a redo request: the cursor stays, a redone step run can be undone to its start again.
  void after_redo(const std::optional<std::string>& label);

  // Runs a step's change of a document as the undo step of the current run: the steps entered since the
  // cursor was last placed merge into one, and undoing it returns the cursor to where the run began.
  template <history::Document T, std::invocable<T&> Change>
  void edit(history::History<T>& history, T& doc, Change&& change) {
    const bool continuing = history.undo_label() == STEP_LABEL && group_open && group_counter == counter;
    const std::uint64_t changes = history.change_count();
    history.edit_merge(doc, STEP_LABEL, "step " + std::to_string(counter), std::forward<Change>(change));
    if (history.change_count() == changes) return;
    if (!continuing) {
      cursor_undo.push_back(anchor);
      cursor_redo.clear();
    }
    group_open = true;
    group_counter = counter;
  }
};

// The step panel's result for one frame.
struct StepPanelResult {
  static constexpr std::uint8_t NO_LEARN = 254, CANCEL_LEARN = 255, NO_ACTION = 255;

  std::int64_t cursor_move = 0;         // -1, 0 or +1: applied by the caller
  std::uint8_t learn = NO_LEARN;        // 0..2: learn that action's MIDI button; 255 cancels learning
  std::uint8_t action = NO_ACTION;      // 0 rest, 1 tie, 2 back-delete
  bool settings_changed = false;
};

// Dotted and triplet exclude each other: switching one on switches the other off.
void set_dotted(StepConfig& config, bool on);
void set_triplet(StepConfig& config, bool on);

using Triggers = std::array<song_engine::to_player::StepTrigger, 3>;

// The song player's triggers of rest, tie and back-delete from the "midi" map; unassigned ones are kind 255.
Triggers triggers(const StepConfig& config);

// The section and part a style session follows.
struct StepTarget {
  std::size_t section = 0;
  std::uint8_t part = 0;
  bool operator==(const StepTarget&) const = default;
};

// What style step entry touches, borrowed from the editor for one call: the open style, the selected section
// and part and the messages; the style session (`style_step`), what it follows (`step_follow`) and the settings.
struct StyleStep {
  StylePart target;
  std::optional<StepSession>& session;
  StepTarget& follow;
  const StepConfig& config;
};

// Points the style session at the selected section and part: the recorder writes on the part's source channel
// up to the section's end with the current settings; a new target puts the cursor at 0. None without a style
// session, an open style or a valid section.
std::optional<StepTarget> style_step_follow(const StyleStep& step);
// A step key on the style session: a chord goes in at the cursor when its last key is up. A step the style
// refuses leaves the cursor and the steps where they were.
void style_step_key(const StyleStep& step, const song_engine::rec::StepKey& key);
// Rest, tie or back-delete on the style session, refused steps as above.
void style_step_action(const StyleStep& step, std::uint8_t action);
// Applies a step's note change to the section and part: steps of one run merge into one undo step. False when
// there was nothing to apply it to or the style refused it (said in the messages).
bool style_step_edit(const StyleStep& step, std::size_t section, std::uint8_t part, const StepEdit& edit);

// What the song editor's step entry touches: its session, the song's PPQ (none without a song), the chord
// setting, and the song editor's two ways of writing a step.
struct SongStep {
  StepSession& session;
  std::optional<std::uint32_t> ppq;
  bool step_chords = false;  // the song settings' "step_chords"
  std::function<void(const std::optional<StepEdit>&)> chord_step;  // chord step entry; none after a rest
  std::function<void(const StepEdit&)> step_edit;                  // a step into the song track
  const StepConfig& config;
  std::vector<std::string>& messages;
};

// Rest, tie or back-delete on the song session.
void step_action(const SongStep& step, std::uint8_t action);

// Runs the step panel's result: learn requests and changed triggers go to the song player when it is attached
// (`song_control`), changed settings are saved, and a pressed action runs on the song session when there is one
// (`song`), else on the style session.
void after_step_controls(const StepPanelResult& result, const StepConfig& config,
                         song_engine::SongControl* song_control, const std::function<void()>& save_settings,
                         const SongStep* song, const StyleStep& style);

}  // namespace style_editor::stepui
