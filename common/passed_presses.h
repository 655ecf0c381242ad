#pragma once
// The keys and pedals whose press went on past a filter that takes some messages for itself (step entry's triggers,
// the style player's learned triggers), so that their release goes on the same way after the filter began taking
// them: a note-off, or a pedal's lift down to 0, goes where the press went. Fixed size, for the audio thread.

#include <array>
#include <bitset>
#include <cstdint>

#include "common/held_controls.h"

namespace engine::event {

class PassedPresses {
 public:
  // Follows a message the filter let pass.
  void passed(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::uint8_t channel = status & 0x0F, number = data1 & 0x7F;
    switch (status & 0xF0) {
      case 0x90:
        keys_[channel].set(number, data2 > 0);
        break;
      case 0x80:
        keys_[channel].reset(number);
        break;
      case 0xB0: {
        PedalPress& press = controllers_[channel][number];
        if (!press.continues(data2) && data2 != 0) press.begin(data2);
        left_on_[channel].set(number, data2 != 0);
        break;
      }
      default:
        break;
    }
  }

  // Whether a message the filter would take belongs to a press that went past it, and must go on too: the note-off
  // of a key held through, or a value of a controller pressed through, until its lift reaches 0. A new press of
  // that key or controller is the filter's, but the controller's next 0 still goes on where it was left above 0.
  bool goes_on(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const bool goes = would_go_on(status, data1, data2);
    follow_filtered(status, data1, data2, goes);
    return goes;
  }

  // Follows a message the filter took without asking goes_on (the press it learned a trigger from): a key struck or
  // a controller pressed there is the filter's from here.
  void taken(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    follow_filtered(status, data1, data2, false);
  }

  // What goes_on would answer, without following the message.
  bool would_go_on(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const {
    const std::uint8_t channel = status & 0x0F, number = data1 & 0x7F;
    switch (status & 0xF0) {
      case 0x90:
        if (data2 > 0) return false;
        [[fallthrough]];
      case 0x80:
        return keys_[channel].test(number);
      case 0xB0: {
        PedalPress press = controllers_[channel][number];
        return press.continues(data2) || (data2 == 0 && left_on_[channel].test(number));
      }
      default:
        return false;
    }
  }

 private:
  // Follows a message of a key or controller the filter takes: one that goes on anyway, or one the filter keeps.
  void follow_filtered(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, bool goes) {
    const std::uint8_t channel = status & 0x0F, number = data1 & 0x7F;
    switch (status & 0xF0) {
      case 0x80:
      case 0x90:
        keys_[channel].reset(number);  // let go, or struck again: the filter's from here
        break;
      case 0xB0:
        controllers_[channel][number].continues(data2);
        if (goes) left_on_[channel].set(number, data2 != 0);
        break;
      default:
        break;
    }
  }

  std::array<std::bitset<128>, 16> keys_{};
  std::array<std::array<PedalPress, 128>, 16> controllers_{};
  // Per channel, the controllers that went past at a value other than 0 and were not brought back to 0 past the
  // filter since: their next 0 goes on too, also after a new press the filter took, so that nothing is left half
  // down where the press went.
  std::array<std::bitset<128>, 16> left_on_{};
};

}  // namespace engine::event
