#pragma once
// The status bytes of channel messages, channel bits cleared.

#include <cstdint>

namespace style_engine::status {

inline constexpr std::uint8_t NOTE_OFF = 0x80, NOTE_ON = 0x90, POLY_PRESSURE = 0xA0, CONTROLLER = 0xB0, PROGRAM = 0xC0,
                              CHANNEL_PRESSURE = 0xD0, PITCH_BEND = 0xE0;

}  // namespace style_engine::status
