/*
 * Compares the output of write_format0 byte for byte with files assembled by hand, then parses one
 * back. Events carry absolute ticks, a three-byte array and the number of those bytes to write,
 * and the writer turns the ticks into deltas.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "midi/smf.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using midi::smf::TickEvent;
using midi::smf::write_format0;

// Format 0, one track, division 0x01E0 = 480. It stops after the track tag, so file_with_track
// adds the length and the body.
const Bytes kHead = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};

Bytes file_with_track(const Bytes& track) {
  Bytes out = kHead;
  const auto n = static_cast<std::uint32_t>(track.size());
  out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

TEST(SmfWrite, EmptyListIsHeaderAndEndOfTrack) {
  const Bytes bytes = write_format0({});
  // 14 bytes of header chunk, 8 of track tag and length, 4 of end marker.
  EXPECT_EQ(bytes.size(), 26u);
  EXPECT_EQ(bytes, file_with_track({0x00, 0xFF, 0x2F, 0x00}));
}

TEST(SmfWrite, NoteAndReleaseWithMinimalDeltas) {
  // Ticks 0, 480, 480 become deltas 0, 480 (0x83 0x60) and 0. The last event has length 2, so its
  // third byte is not written.
  const std::vector<TickEvent> events = {{0, {0x90, 60, 96}, 3}, {480, {0x80, 60, 0}, 3}, {480, {0xC2, 7, 0}, 2}};
  EXPECT_EQ(write_format0(events),
            file_with_track({0x00, 0x90, 60, 96, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xC2, 7, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(SmfWrite, VariableLengthDeltaBoundaries) {
  struct Case {
    std::uint32_t delta;
    Bytes encoded;
  };
  // Seven bits per byte put the steps at 127/128 and 16383/16384, and 0x0FFFFFFF is the most four
  // bytes hold.
  const Case cases[] = {{127, {0x7F}},
                        {128, {0x81, 0x00}},
                        {16383, {0xFF, 0x7F}},
                        {16384, {0x81, 0x80, 0x00}},
                        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const Case& c : cases) {
    // A lone event's delta equals its tick, since counting starts at 0.
    const std::vector<TickEvent> events = {{c.delta, {0xFE, 0, 0}, 1}};
    Bytes track = c.encoded;
    track.insert(track.end(), {0xFE, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(write_format0(events), file_with_track(track)) << c.delta;
  }
}

TEST(SmfWrite, ReadsBackAsWritten) {
  const std::vector<TickEvent> events = {
      {0, {0x90, 48, 96}, 3}, {240, {0xE1, 0x00, 0x40}, 3}, {960, {0x80, 48, 0}, 3}, {960, {0xD1, 30, 0}, 2}};
  auto file = midi::smf::MidiFile::parse(write_format0(events));
  ASSERT_TRUE(file.ok()) << file.error().chain();
  // At 480 ticks per 500000 µs, tick 240 is 250000 µs and tick 960 is 1000000.
  EXPECT_EQ(file->events, (std::vector<midi::smf::TimedEvent>{
                              {0, 0x90, 48, 96}, {250000, 0xE1, 0x00, 0x40}, {1000000, 0x80, 48, 0}, {1000000, 0xD1, 30, 0}}));
  EXPECT_EQ(file->channels, 0b11u);
}

}  // namespace
