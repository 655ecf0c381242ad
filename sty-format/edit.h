#pragma once
// Notes and channel setups as the editors exchange them, and writing a setup into a section's events.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sty-format/smf.h"

namespace sty_format::edit {

using u8 = std::uint8_t;

struct Note {
  std::uint64_t tick = 0;  // in a style section: from the section's start
  std::uint64_t len = 0;
  u8 key = 0;
  u8 vel = 0;
  u8 channel = 0;
  u8 off_vel = 0;  // release velocity: data 2 of the note-off that closes the note
  bool operator==(const Note&) const = default;
};

struct Voice {
  u8 msb = 0;
  u8 lsb = 0;
  u8 program = 0;
  bool operator==(const Voice&) const = default;
};

struct ChannelSetup {
  std::optional<Voice> voice;
  std::optional<u8> cc7;
  std::optional<u8> cc10;
  std::optional<u8> cc91;
  std::optional<u8> cc93;
  std::optional<u8> cc94;
  std::optional<u8> cc74;
  std::optional<u8> cc71;
  std::optional<u8> cc73;
  std::optional<u8> cc72;
  bool operator==(const ChannelSetup&) const = default;
};

// The nine setup controllers in the order they are stored and written.
inline constexpr std::array<std::pair<u8, std::optional<u8> ChannelSetup::*>, 9> kSetupControllers = {{
    {7, &ChannelSetup::cc7},
    {10, &ChannelSetup::cc10},
    {91, &ChannelSetup::cc91},
    {93, &ChannelSetup::cc93},
    {94, &ChannelSetup::cc94},
    {74, &ChannelSetup::cc74},
    {71, &ChannelSetup::cc71},
    {73, &ChannelSetup::cc73},
    {72, &ChannelSetup::cc72},
}};

// The setup with every value a MIDI data byte: a value above 127 is 127.
ChannelSetup limited_to_data_bytes(ChannelSetup setup);

// CASM channel names of new channel items, by destination part 8-15.
inline constexpr std::array<std::string_view, 8> PART_NAMES = {"SubRhyth", "Rhythm  ", "Bass    ", "Chord1  ",
                                                               "Chord2  ", "Pad     ", "Phrase1 ", "Phrase2 "};

// A channel event as editing code makes it: minimal encoding, explicit status.
inline smf::TrackEvent channel_event(std::uint64_t tick, u8 status, u8 data1, u8 data2 = 0) {
  return {tick, smf::Channel{status, u8(data1 & 0x7F), u8(data2 & 0x7F)}};
}

// Writes the present fields of the setup at tick, replacing the channel's events of the same controllers
// (all of them with everywhere set, else those at tick). Controllers first, then bank MSB, LSB and program; a value
// above 127 is written as 127.
void write_setup(std::vector<smf::TrackEvent>& events, std::uint64_t tick, u8 channel, const ChannelSetup& setup,
                 bool everywhere);

// The setup that the channel's events give, optionally only those at one tick.
ChannelSetup setup_of(const std::vector<smf::TrackEvent>& events, u8 channel, std::optional<std::uint64_t> at);

}  // namespace sty_format::edit
