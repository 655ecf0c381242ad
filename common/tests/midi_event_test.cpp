/*
 * Checks how a MIDI message is packed into one integer and which messages count as releases. The
 * second test walks a table and prints the failing bytes, status in hex and data in decimal.
 */
#include "common/midi_event.h"

#include <gtest/gtest.h>

namespace engine::event {
namespace {

TEST(Event, PackedFormPutsStatusLowest) {
  // 100 is 0x64 and 60 is 0x3C, so the bytes from high to low are data2, data1, status.
  EXPECT_EQ(pack(0x91, 60, 100), 0x643C91u);
  // The leading 3 doesn't show up in the packed value.
  const MidiMessage m{3, 0xB2, 64, 127};
  EXPECT_EQ(pack(m), 0x7F40B2u);
  EXPECT_EQ(packed_status(pack(m)), 0xB2);
  EXPECT_EQ(packed_data1(pack(m)), 64);
  EXPECT_EQ(packed_data2(pack(m)), 127);
}

TEST(Event, ReleasesAreMessagesThatEndSound) {
  struct Case {
    std::uint8_t status, data1, data2;
    bool release;
  };
  const Case cases[] = {
      {0x80, 60, 64, true},  {0x8F, 0, 0, true},    {0x90, 60, 0, true},   {0x90, 60, 1, false},
      {0xB0, 64, 63, true},  {0xB0, 64, 64, false}, {0xB3, 66, 0, true},   {0xB3, 67, 10, true},
      {0xB0, 67, 127, false}, {0xB0, 65, 0, false}, {0xB0, 120, 5, true},  {0xB0, 121, 0, true},
      {0xB0, 123, 0, true},  {0xB0, 122, 0, false}, {0xA0, 60, 0, false},  {0xC0, 0, 0, false},
      {0xE0, 0, 0, false},   {0xD0, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_release(c.status, c.data1, c.data2), c.release)
        << std::hex << int(c.status) << " " << std::dec << int(c.data1) << " " << int(c.data2);
  }
}

}  // namespace
}  // namespace engine::event
