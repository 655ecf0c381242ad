#pragma once
// The step-entry panel and its on/off button drawn in the GUI toolkit, shared by the Style tab's step bar and the
// song editor's step panel.

#include <cstdint>
#include <string_view>

#include "editing/step_panel.h"

namespace style_editor::stepui {

// The panel at the cursor: note value, dot and triplet, velocity and gate (changing `config` in place), the rest, tie
// and back-delete buttons with their PC keys and MIDI buttons, and with a session the newest steps and the keys
// hint. `learning` is the action whose MIDI button the song player learns (-1 none); `attached` whether the song
// player is; `position` writes a tick as the host shows positions. The PC keys act only with a session and no text
// field holding the keyboard, and are taken from the widgets after the panel. The velocity field reports a change
// once, when released or typed, not while it is dragged.
StepPanelResult step_controls_ui(StepConfig& config, const StepSession* session, std::uint32_t ppq, int learning,
                                 bool attached, const PositionText& position);

// The on/off button, at least 120 × 28: "■ Пошаговая: вкл" in white on blue when on, "Пошаговая запись" in blue when
// off. True when clicked.
bool step_toggle(bool on, bool enabled, std::string_view hover);

}  // namespace style_editor::stepui
