#pragma once
// How players press a controller used as a button, as the controllers send it: the values of one controller in the
// order sent, and which of them are presses. The tests of every place that takes a controller's presses (the
// press rule, the arranger's triggers and MIDI Learn, step entry) play these.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::event::testing {

struct ControllerRun {
  const char* name;
  std::vector<std::uint8_t> values;
  std::vector<std::size_t> presses;  // the places in `values` of the values that press
};

// Each run begins with 127 or with a value well below 64, so that it presses the same way after a controller left
// down at 127.
inline const std::vector<ControllerRun>& controller_runs() {
  static const std::vector<ControllerRun> runs = {
      {"a switch pedal pressed twice", {127, 0, 127, 0}, {0, 2}},
      {"a button that sends only its press, pressed 3 times", {127, 127, 127}, {0, 1, 2}},
      {"a continuous pedal pressed twice", {30, 70, 100, 127, 90, 40, 0, 30, 70, 100, 127, 90, 40, 0}, {1, 8}},
      {"a foot resting near half", {30, 63, 64, 63, 64, 63, 64, 20, 0}, {2}},
      {"a foot wobbling between 62 and 66", {30, 62, 66, 62, 64, 63, 66, 62, 0}, {2}},
      {"127, 60, 127", {127, 60, 127}, {0}},
      {"a lift that stops just above 40 and goes down again, then a press from 0", {127, 41, 100, 0, 127, 0}, {0, 4}},
      {"a lift just below 40, then down again", {127, 39, 64, 0}, {0, 2}},
  };
  return runs;
}

}  // namespace engine::event::testing
