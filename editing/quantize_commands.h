#pragma once
// The Style tab's quantize and levelling commands on the notes of the selected section and part, either
// all of them or only those selected in the style roll.

#include "editing/note_id.h"
#include "editing/quantize.h"
#include "editing/style_part.h"

namespace style_editor::quantize {

// Quantizes the part's notes as the undo step "квантизация", wrapping starts into the section's length.
// With the selected scope the moved notes stay selected.
void quantize_notes(const StylePart& target, const Quantize& settings, piano::Selection& selection, bool selected);

// Levels the part's velocities as "выровнять velocity" and reports "Velocity выровнена: ...". Nothing
// happens when no note is in scope.
void level_velocity(const StylePart& target, const VelocityLevel& settings, const piano::Selection& selection,
                    bool selected);

// What was clicked in one frame of the quantize panel.
struct PanelClicks {
  bool quantize_selection = false;  // "Квантовать выделение"
  bool quantize_all = false;        // "Квантовать всю дорожку"
  bool preset = false;              // a preset button of the velocity row
  bool level_selection = false;     // "Выровнять выделение"
  bool level_all = false;           // "Выровнять всю партию"
};

// The buttons for the selection are enabled only while something is selected.
inline bool selection_commands_enabled(const piano::Selection& selection) { return !selection.empty(); }

// Runs one frame's clicks in the panel's order. Levelling runs at most once: the later request wins.
void run_panel(const StylePart& target, const Quantize& quantize, const VelocityLevel& level,
               piano::Selection& selection, const PanelClicks& clicks);

}  // namespace style_editor::quantize
