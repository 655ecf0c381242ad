/*
 * Keeps one table of key names, answers look-ups in both directions and lets readers claim
 * shortcuts from a frame's presses. Look-ups by key go through a binary search in find, those by
 * name scan the rows. GuiWindow lists only presses that is_named_key accepts and keeps from the
 * toolkit those that take_shortcut has marked consumed.
 */
#include "platform/key_input.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

// Rows stand in ascending order of Key, so a new one goes at its key's place, not at the end.
// to_array works out the length.
constexpr auto kKeyNames = std::to_array<KeyName>({
    {Key::Space, "Space"}, {Key::Apostrophe, "Quote"}, {Key::Comma, "Comma"}, {Key::Minus, "Minus"},
    {Key::Period, "Period"}, {Key::Slash, "Slash"}, {Key::Num0, "Num0"}, {Key::Num1, "Num1"}, {Key::Num2, "Num2"},
    {Key::Num3, "Num3"}, {Key::Num4, "Num4"}, {Key::Num5, "Num5"}, {Key::Num6, "Num6"}, {Key::Num7, "Num7"},
    {Key::Num8, "Num8"}, {Key::Num9, "Num9"}, {Key::Semicolon, "Semicolon"}, {Key::Equal, "Equals"}, {Key::A, "A"},
    {Key::B, "B"}, {Key::C, "C"}, {Key::D, "D"}, {Key::E, "E"}, {Key::F, "F"}, {Key::G, "G"}, {Key::H, "H"},
    {Key::I, "I"}, {Key::J, "J"}, {Key::K, "K"}, {Key::L, "L"}, {Key::M, "M"}, {Key::N, "N"}, {Key::O, "O"},
    {Key::P, "P"}, {Key::Q, "Q"}, {Key::R, "R"}, {Key::S, "S"}, {Key::T, "T"}, {Key::U, "U"}, {Key::V, "V"},
    {Key::W, "W"}, {Key::X, "X"}, {Key::Y, "Y"}, {Key::Z, "Z"}, {Key::LeftBracket, "OpenBracket"},
    {Key::Backslash, "Backslash"}, {Key::RightBracket, "CloseBracket"}, {Key::GraveAccent, "Backtick"},
    {Key::World1, "World1"}, {Key::World2, "World2"}, {Key::Escape, "Escape"}, {Key::Enter, "Enter"},
    {Key::Tab, "Tab"}, {Key::Backspace, "Backspace"}, {Key::Insert, "Insert"}, {Key::Delete, "Delete"},
    {Key::Right, "ArrowRight"}, {Key::Left, "ArrowLeft"}, {Key::Down, "ArrowDown"}, {Key::Up, "ArrowUp"},
    {Key::PageUp, "PageUp"}, {Key::PageDown, "PageDown"}, {Key::Home, "Home"}, {Key::End, "End"},
    {Key::CapsLock, "CapsLock"}, {Key::ScrollLock, "ScrollLock"}, {Key::NumLock, "NumLock"},
    {Key::PrintScreen, "PrintScreen"}, {Key::Pause, "Pause"}, {Key::F1, "F1"}, {Key::F2, "F2"}, {Key::F3, "F3"},
    {Key::F4, "F4"}, {Key::F5, "F5"}, {Key::F6, "F6"}, {Key::F7, "F7"}, {Key::F8, "F8"}, {Key::F9, "F9"},
    {Key::F10, "F10"}, {Key::F11, "F11"}, {Key::F12, "F12"}, {Key::F13, "F13"}, {Key::F14, "F14"}, {Key::F15, "F15"},
    {Key::F16, "F16"}, {Key::F17, "F17"}, {Key::F18, "F18"}, {Key::F19, "F19"}, {Key::F20, "F20"}, {Key::F21, "F21"},
    {Key::F22, "F22"}, {Key::F23, "F23"}, {Key::F24, "F24"}, {Key::F25, "F25"}, {Key::Keypad0, "Keypad0"},
    {Key::Keypad1, "Keypad1"}, {Key::Keypad2, "Keypad2"}, {Key::Keypad3, "Keypad3"}, {Key::Keypad4, "Keypad4"},
    {Key::Keypad5, "Keypad5"}, {Key::Keypad6, "Keypad6"}, {Key::Keypad7, "Keypad7"}, {Key::Keypad8, "Keypad8"},
    {Key::Keypad9, "Keypad9"}, {Key::KeypadDecimal, "KeypadDecimal"}, {Key::KeypadDivide, "KeypadDivide"},
    {Key::KeypadMultiply, "KeypadMultiply"}, {Key::KeypadSubtract, "KeypadSubtract"}, {Key::KeypadAdd, "KeypadAdd"},
    {Key::KeypadEnter, "KeypadEnter"}, {Key::KeypadEqual, "KeypadEqual"}, {Key::Menu, "Menu"},
});

// Stops the build when a row is out of order, which would make find miss keys. Equal neighbours
// pass this check, and find would then return the first of them.
static_assert(std::is_sorted(kKeyNames.begin(), kKeyNames.end(),
                             [](const KeyName& a, const KeyName& b) { return a.key < b.key; }));

const KeyName* find(Key key) {
  auto at = std::lower_bound(kKeyNames.begin(), kKeyNames.end(), key,
                             [](const KeyName& row, Key k) { return row.key < k; });
  // lower_bound gives the first row not below key, which may belong to another key: a value
  // between Z and LeftBracket lands on LeftBracket. Hence the comparison, after the check for the
  // end.
  return at != kKeyNames.end() && at->key == key ? &*at : nullptr;
}

}  // namespace

std::span<const KeyName> key_names() { return kKeyNames; }

std::string_view key_name(Key key) {
  const KeyName* row = find(key);
  // A key without a row gives an empty view; other views point into the table and stay valid for
  // the program's life.
  return row ? row->name : std::string_view();
}

// The match is exact and case-sensitive: "Quote" finds Key::Apostrophe, "quote" finds nothing.
std::optional<Key> key_named(std::string_view name) {
  for (const auto& row : kKeyNames) {
    if (row.name == name) return row.key;
  }
  return std::nullopt;
}

bool is_named_key(int code) {
  // The range is checked before the cast, so GLFW_KEY_UNKNOWN, which is -1, is turned away without
  // becoming a Key.
  return code >= 0 && code <= 0xFFFF && find(static_cast<Key>(code)) != nullptr;
}

// Marks every matching press, so a shortcut struck twice in one frame is reported once and neither
// press reaches the toolkit. Shift must equal the argument: with shift false, a press with Shift
// held is left for another reader, and one with Alt held does not match either way.
bool take_shortcut(FrameInput& input, Key key, bool shift) {
  bool found = false;
  for (auto& press : input.presses)
    if (press.key == key && press.modifiers.command() && press.modifiers.shift == shift && !press.modifiers.alt) {
      press.consumed = true;
      found = true;
    }
  return found;
}

}  // namespace platform
