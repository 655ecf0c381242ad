/*
 * Turns actions and triggers into text: fixed keys for stored bindings, and labels for the user.
 * Each function switches on the kind and returns an empty string for a kind it doesn't know, which
 * includes an unbound trigger.
 */
#include "style-engine/learn.h"

#include <fmt/format.h>

namespace style_engine::learn {

namespace {

// Wraps around, so index 4 gives A again.
char letter(u8 index) { return char('A' + index % 4); }

constexpr std::array<const char*, 12> NOTE_NAMES = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

// Bindings are stored under these strings, so changing one orphans the settings saved with it.
std::string Action::key() const {
  switch (kind) {
    case START_STOP: return "start_stop";
    case SYNC_START: return "sync_start";
    case INTRO: return fmt::format("intro_{}", letter(index));
    case MAIN: return fmt::format("main_{}", letter(index));
    case FILL: return "fill";
    case BREAK: return "break";
    case ENDING: return fmt::format("ending_{}", letter(index));
    case ACMP: return "acmp";
    default: return {};
  }
}

std::string Action::label() const {
  switch (kind) {
    case START_STOP: return "Start/Stop";
    case SYNC_START: return "Sync Start";
    case INTRO: return fmt::format("Intro {}", letter(index));
    case MAIN: return fmt::format("Main {}", letter(index));
    case FILL: return "Fill";
    case BREAK: return "Break";
    case ENDING: return fmt::format("Ending {}", letter(index));
    case ACMP: return "ACMP вкл/выкл";
    default: return {};
  }
}

std::string Trigger::label() const {
  switch (kind) {
    case CONTROLLER: return fmt::format("CC {} к{}", number, channel + 1);
    // Key 61 gives 61 % 12 = 1 and 61 / 12 - 2 = 3, so C#3; key 0 gives C-2.
    case NOTE: return fmt::format("нота {}{} к{}", NOTE_NAMES[number % 12], number / 12 - 2, channel + 1);
    case PROGRAM: return fmt::format("PC {} к{}", number + 1, channel + 1);
    default: return {};
  }
}

}  // namespace style_engine::learn
