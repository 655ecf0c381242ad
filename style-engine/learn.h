#pragma once
// The player actions a MIDI message can be bound to, the triggers that fire them, and the 17 trigger
// slots in the player's fixed order. Labels and keys build strings: GUI side only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace style_engine::learn {

using u8 = std::uint8_t;

// A bindable player action: kind 0-7 and, for intros, mains and endings, the letter A-D as 0-3.
struct Action {
  static constexpr u8 START_STOP = 0, SYNC_START = 1, INTRO = 2, MAIN = 3, FILL = 4, BREAK = 5, ENDING = 6,
                      ACMP = 7;
  static constexpr u8 KINDS = 8;

  u8 kind = START_STOP;
  u8 index = 0;
  bool operator==(const Action&) const = default;

  static constexpr Action StartStop() { return {START_STOP, 0}; }
  static constexpr Action SyncStart() { return {SYNC_START, 0}; }
  static constexpr Action Intro(u8 index) { return {INTRO, index}; }
  static constexpr Action Main(u8 index) { return {MAIN, index}; }
  static constexpr Action Fill() { return {FILL, 0}; }
  static constexpr Action Break() { return {BREAK, 0}; }
  static constexpr Action Ending(u8 index) { return {ENDING, index}; }
  static constexpr Action Acmp() { return {ACMP, 0}; }

  // The settings key the editor stores a binding under: "start_stop", "intro_A", "acmp", ...
  std::string key() const;
  // The text shown to the user: "Start/Stop", "Intro A", "ACMP вкл/выкл", ...
  std::string label() const;
};

// The MIDI message that fires an action: a controller, a note or a program change on one channel.
struct Trigger {
  static constexpr u8 CONTROLLER = 0, NOTE = 1, PROGRAM = 2, UNBOUND = 255;

  u8 kind = UNBOUND;
  u8 channel = 0;  // 0-15
  u8 number = 0;   // controller, key or program
  bool operator==(const Trigger&) const = default;

  bool bound() const { return kind != UNBOUND; }
  // "CC 64 к1", "нота C3 к10", "PC 5 к16"; key 60 is C3.
  std::string label() const;
};

inline constexpr std::size_t SLOTS = 17;

inline constexpr std::array<Action, SLOTS> TRIGGER_SLOTS = {
    Action::StartStop(), Action::SyncStart(), Action::Acmp(),    Action::Intro(0),  Action::Intro(1),
    Action::Intro(2),    Action::Main(0),     Action::Main(1),   Action::Main(2),   Action::Main(3),
    Action::Fill(),      Action::Break(),     Action::Ending(0), Action::Ending(1), Action::Ending(2),
    Action::Intro(3),    Action::Ending(3)};

// Whether the action's index names a letter A-D.
constexpr bool lettered(u8 kind) { return kind == Action::INTRO || kind == Action::MAIN || kind == Action::ENDING; }

// The slot of an action in TRIGGER_SLOTS; a letter index above 3, or a kind above 7, gives slot 0.
constexpr std::size_t slot_of(Action action) {
  if (lettered(action.kind) && action.index > 3) return 0;
  const Action plain{action.kind, lettered(action.kind) ? action.index : u8(0)};
  for (std::size_t slot = 0; slot < SLOTS; ++slot)
    if (TRIGGER_SLOTS[slot] == plain) return slot;
  return 0;
}

}  // namespace style_engine::learn
