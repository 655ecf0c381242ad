#pragma once
// The keyboard as the frame loop hands it on: one record per frame with the key presses in order, each with its
// key's name and the modifiers held, and what a reader needs besides (a text field has the keyboard, a pointer
// button is held). The window's input layer fills it; a reader marks the presses it consumes, and those never
// reach the widgets.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// A key of the PC keyboard, numbered as the window layer (GLFW) numbers them.
enum class Key : std::uint16_t {
  Space = 32, Apostrophe = 39, Comma = 44, Minus = 45, Period = 46, Slash = 47,
  Num0 = 48, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Semicolon = 59, Equal = 61,
  A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  LeftBracket = 91, Backslash = 92, RightBracket = 93, GraveAccent = 96, World1 = 161, World2 = 162,
  Escape = 256, Enter, Tab, Backspace, Insert, Delete, Right, Left, Down, Up, PageUp, PageDown, Home, End,
  CapsLock = 280, ScrollLock, NumLock, PrintScreen, Pause,
  F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23,
  F24, F25,
  Keypad0 = 320, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9, KeypadDecimal,
  KeypadDivide, KeypadMultiply, KeypadSubtract, KeypadAdd, KeypadEnter, KeypadEqual,
  Menu = 348,
};

// One row of the key-name table.
struct KeyName {
  Key key;
  std::string_view name;
};

// Every key with its name ("Space", "F1"-"F25", "A"-"Z", "Num0"-"Num9", "Escape", "ArrowLeft", ...), in key
// order. Modifier keys have no row: they are modifiers, never presses. The names are what settings store.
std::span<const KeyName> key_names();

// The key's name; empty for a number that is no key of the table.
std::string_view key_name(Key key);

// The key of a name, matched exactly.
std::optional<Key> key_named(std::string_view name);

// Whether a number of the window layer is a key of the table.
bool is_named_key(int code);

// Modifiers held at a press.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;

  bool any() const { return ctrl || shift || alt || super; }
  // The modifier of editing shortcuts (Ctrl+Z and the like): Ctrl here.
  bool command() const { return ctrl; }
  bool operator==(const Modifiers&) const = default;
};

// One key press (not a repeat, not a release).
struct KeyPress {
  Key key;
  Modifiers modifiers;
  // Set by the reader that acted on it: the widgets will not see it.
  bool consumed = false;

  std::string_view name() const { return key_name(key); }
  // Pressed with no modifier held.
  bool plain() const { return !modifiers.any(); }
};

// The keyboard and pointer of one frame.
struct FrameInput {
  // In the order they were pressed.
  std::vector<KeyPress> presses;
  // A text field had the keyboard in the frame before.
  bool text_focus = false;
  // A pointer button is held.
  bool pointer_held = false;
};

// Marks consumed every press of the key made with the editing modifier, with Shift as asked and without Alt (Ctrl+Z,
// Ctrl+Shift+Z); whether there was one.
bool take_shortcut(FrameInput& input, Key key, bool shift);

}  // namespace platform
