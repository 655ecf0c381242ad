#pragma once
// The on-screen keyboard: 88 keys, A0 (21) to C8 (108), across the keyboard panel. Its geometry, the pointer's hit
// test and the colours are plain functions; App::keyboard_pointer and App::keyboard draw and play with them.

#include <array>
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "gui/layout.h"
#include "look/theme.h"

namespace kelvane::run::gui {

inline constexpr std::uint8_t kLowestKey = 21;
inline constexpr std::uint8_t kHighestKey = 108;
// The MIDI event queue that the keyboard's notes go through.
inline constexpr std::uint8_t kKeyboardPort = 14;

struct Key {
  std::uint8_t note = 0;
  Box box;
};

// The keys laid over an area: white keys side by side with one pixel of gap, black keys over the lines between them.
struct KeyboardGeometry {
  std::array<Key, 52> white{};
  std::array<Key, 36> black{};
};

bool is_black_key(std::uint8_t note);

KeyboardGeometry keyboard_geometry(Box area);

// The key under a point, black keys first (edges included), and the velocity of a strike there: 50 at the key's
// upper end to 127 at its lower end.
struct KeyHit {
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
};
std::optional<KeyHit> key_at(const KeyboardGeometry& keys, ImVec2 at);

// A key's colours: the upper and lower ends of a white key's gradient; a black key is drawn in the lower one.
struct KeyColours {
  look::Rgba upper;
  look::Rgba lower;
};
// `split` is the accompaniment's split point while the accompaniment is on: keys strictly below it are the left
// zone.
KeyColours key_colours(std::uint8_t note, bool pressed, std::optional<std::uint8_t> split);

// Whether a key is held on the MIDI inputs.
bool key_held_on_inputs(std::uint8_t note);

}  // namespace kelvane::run::gui
