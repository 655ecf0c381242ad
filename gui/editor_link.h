#pragma once
// What the window reads of the style editor it owns: the song's tempo while it plays, the style parts for the
// Channels tab and the accompaniment's split for the on-screen keyboard.

#include <cstdint>
#include <optional>

#include "gui/channels.h"
#include "style-editor/style_editor.h"

namespace kelvane::run::gui {

// The song player's tempo while it plays; none without a song player or while it stands.
std::optional<double> playing_song_tempo(const style_editor::StyleEditor& editor);

// The style parts' bindings and the chosen MIDI output port of the editor's settings.
StyleParts style_parts_of(const style_editor::Settings& settings);

// The split point while the accompaniment is on, clamped to 127: on as the attached style player publishes it,
// else as the settings' `acmp` says.
std::optional<std::uint8_t> keyboard_split(const style_editor::StyleEditor& editor);

}  // namespace kelvane::run::gui
