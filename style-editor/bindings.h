#pragma once
// The rules of the part bindings and MIDI output panel that need no editor: the texts of its combos, the presets
// and a binding as the style player's part-output message. The editor's operations are StyleEditor's
// (bindings.cpp); the drawing is in style-editor/view/bindings_panel.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "style-editor/settings.h"
#include "style-engine/player.h"

namespace style_editor {

// A preset of the bindings grid: its button, its hover text and the binding it gives each part.
struct BindingPreset {
  const char* label;
  const char* hover;
  BindingConfig (*binding)(std::size_t part);
};

// "Все в слот 1", "Все на MIDI-выход" and "По слоту на канал", in the row's order.
extern const std::array<BindingPreset, 3> BINDING_PRESETS;

// The channel combo's text for a channel of part 0..7: "{}", or "{} (как в стиле)" on the part's own channel 9 + part.
std::string binding_channel_text(std::size_t part, std::uint8_t channel);
// The right hand's combo text: "в плагины" for 0, "в MIDI-выход, канал {}" for a channel.
std::string melody_text(std::uint8_t melody);
// The port combo's text: the port, or "— нет —" for none.
std::string port_text(const std::string& port);

namespace convert {
// A part's binding as the style player's part-output message.
style_engine::to_player::PartOutput part_output(std::size_t part, const BindingConfig& binding);
// The right-hand thru message of a melody setting: on with channel − 1 for 1..16, else off with channel 255.
style_engine::to_player::Thru right_hand_thru(std::uint8_t melody);
}  // namespace convert

}  // namespace style_editor
