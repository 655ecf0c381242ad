#pragma once
// MIDI controllers as a VST 3 plug-in maps them: the table of (channel, controller) entries, the notice bits of
// unmapped ones, and the values that travel back to the controller.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/ring.h"
#include "vst3host/abi.h"

namespace vst3host::instance {

// Controllers per channel: 0-127 control changes, 128 channel pressure, 129 pitch bend, 130 program change.
inline constexpr std::size_t kControllers = 131;
inline constexpr std::size_t kChannels = 16;
inline constexpr std::size_t kTableSize = kChannels * kControllers;
inline constexpr std::uint16_t kChannelPressure = 128;
inline constexpr std::uint16_t kPitchBend = 129;
inline constexpr std::uint16_t kProgramChange = 130;

constexpr std::size_t table_entry(std::size_t channel, std::size_t controller) {
  return channel * kControllers + controller;
}

// The parameter each (channel, controller) drives, if any.
using ControllerTable = std::array<std::optional<abi::ParamID>, kTableSize>;
// Per channel, the step count of its program-change parameter (0 without one).
using ProgramSteps = std::array<std::int32_t, kChannels>;

// Bit e set: a message of table entry e arrived and the plug-in maps nothing to it. Set by the audio thread.
inline constexpr std::size_t kNoticeWords = 33;
using NoticeBits = std::array<std::atomic<std::uint64_t>, kNoticeWords>;
static_assert(kNoticeWords * 64 >= kTableSize);

// A parameter value on its way between the plug-in's two halves.
struct ParamEdit {
  abi::ParamID id = 0;
  abi::ParamValue value = 0.0;
};
using ValueRing = common::Ring<ParamEdit>;

// "CC {}", "aftertouch", "pitch bend" or "program change".
std::string controller_name(std::size_t controller);

}  // namespace vst3host::instance
