#pragma once
// Tells the press of a controller among its values, for the triggers a controller fires: a controller is pressed
// when it goes from below 64 to 64 or more. A switch pedal sends one 127 per press and a 0 at its lift; a
// continuous pedal sends runs of values on the way down and up, and only the value that crosses 64 is its press.
// Follows every controller of every channel. Fixed size, for the audio thread.

#include <array>
#include <bitset>
#include <cstdint>

namespace engine::event {

class ControllerPresses {
 public:
  // Follows a message; true when it presses a controller: a value of 64 or more on a controller whose last value
  // was below 64, or that sent none yet. Any other message answers false and is not followed.
  bool follow(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const bool pressed = would_press(status, data1, data2);
    if ((status & 0xF0) == 0xB0) down_[status & 0x0F].set(data1 & 0x7F, data2 >= 64);
    return pressed;
  }

  // What follow would answer, without following the message.
  bool would_press(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const {
    return (status & 0xF0) == 0xB0 && data2 >= 64 && !down_[status & 0x0F].test(data1 & 0x7F);
  }

 private:
  std::array<std::bitset<128>, 16> down_{};  // per channel, the controllers whose last value was 64 or more
};

}  // namespace engine::event
