#pragma once
// Tells the presses of a controller among its values, for everything that takes a controller as a button or follows
// a pedal's press: the triggers a controller fires, MIDI Learn, the presses the recorder and the trigger filters
// follow through their lift. A switch pedal sends one 127 per press and a 0 at its lift; a continuous pedal sends
// runs of values on the way down and up, and a foot resting near half wobbles around 64; a button may send its 127
// at every press and nothing at its release.
//
// A value of 64 or more presses when the controller is armed: it sent no value yet, or went below 40 since its last
// press, so that the rest of a press, a foot resting near half and a half lift press nothing. A value of 64 or more
// that repeats the controller's last value exactly presses too: a controller sends a value only when it moves, so
// that is a button with no release or a press whose lift went unheard. Fixed size, for the audio thread.

#include <array>
#include <cstdint>

namespace engine::event {

// A controller used as a button is down from this value up.
inline constexpr std::uint8_t PRESSED_FROM = 64;
// A press needs the controller to have gone below this since its last press.
inline constexpr std::uint8_t REARMED_BELOW = 40;

// The press rule for one controller: its last value and whether it is armed, in one byte.
class ControllerPress {
 public:
  // Follows a value; true when it is a press.
  constexpr bool follow(std::uint8_t value) {
    value &= 0x7F;
    const bool pressed = would_press(value);
    const bool armed = value < REARMED_BELOW || (this->armed() && !pressed);
    state_ = static_cast<std::uint8_t>(value | (armed ? ARMED : 0));
    return pressed;
  }

  // What follow would answer, without following the value.
  constexpr bool would_press(std::uint8_t value) const {
    value &= 0x7F;
    return value >= PRESSED_FROM && (armed() || value == last());
  }

 private:
  static constexpr std::uint8_t ARMED = 0x80;
  constexpr bool armed() const { return (state_ & ARMED) != 0; }
  constexpr std::uint8_t last() const { return state_ & 0x7F; }

  std::uint8_t state_ = ARMED;  // the last value, and ARMED
};

// The press rule for every controller of every channel.
class ControllerPresses {
 public:
  // Follows a message; true when it presses a controller. Any other message answers false and is not followed.
  bool follow(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return (status & 0xF0) == 0xB0 && controllers_[status & 0x0F][data1 & 0x7F].follow(data2);
  }

  // What follow would answer, without following the message.
  bool would_press(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const {
    return (status & 0xF0) == 0xB0 && controllers_[status & 0x0F][data1 & 0x7F].would_press(data2);
  }

 private:
  std::array<std::array<ControllerPress, 128>, 16> controllers_{};
};

}  // namespace engine::event
