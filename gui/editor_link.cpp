/*
 * Turns the style editor's state into plain values for the window, preferring what an attached
 * player publishes. Status fields are read with separate relaxed loads, so the playing flag and
 * the tempo need not come from the same moment.
 */
#include "gui/editor_link.h"

#include <algorithm>
#include <atomic>

namespace kelvane::run::gui {

std::optional<double> playing_song_tempo(const style_editor::StyleEditor& editor) {
  const auto& control = editor.song.control;
  if (!control || !control->status().playing.load(std::memory_order_relaxed)) return std::nullopt;
  return control->status().tempo.load(std::memory_order_relaxed);
}

StyleParts style_parts_of(const style_editor::Settings& settings) {
  StyleParts parts;
  parts.bindings.reserve(settings.bindings.size());
  for (const auto& binding : settings.bindings) parts.bindings.push_back({binding.slot, binding.channel});
  parts.midi_out_port = settings.midi_out.port;
  return parts;
}

std::optional<std::uint8_t> keyboard_split(const style_editor::StyleEditor& editor) {
  // The setting counts only without a style player, even if the player's state differs from it.
  const bool on = editor.style_control ? editor.style_control->status().accompaniment.load(std::memory_order_relaxed)
                                       : editor.settings.input.acmp;
  if (!on) return std::nullopt;
  return std::min<std::uint8_t>(editor.settings.input.split, 127);
}

}  // namespace kelvane::run::gui
