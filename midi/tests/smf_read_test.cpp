/*
 * Builds Standard MIDI Files in memory and checks what MidiFile::parse makes of them. The helpers
 * stack up: a chunk is a tag, a length and a body, and a file is a header chunk followed by one
 * track chunk per body. Malformed files go through a parameterised suite that compares the full
 * error text. The remaining tests parse well-formed input and check event times in microseconds,
 * the channel mask, the merge order and the duration.
 */
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midi/smf.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using midi::smf::MidiFile;
using midi::smf::TimedEvent;

// The two vectors must be different objects: insert may not take iterators into the vector it
// grows.
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The first argument is a copy, so the caller's bytes stay as they were.
Bytes joined(Bytes a, const Bytes& b) {
  append(a, b);
  return a;
}

// Big-endian, as the format stores its numbers. The casts keep the low eight bits and are needed
// because braces refuse narrowing: 100 gives 0, 0, 0, 0x64.
Bytes be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The length counts the body alone, without the eight bytes of tag and length. A track of just
// kEnd therefore announces 4.
Bytes chunk(const std::string& tag, const Bytes& body) {
  Bytes out(tag.begin(), tag.end());
  append(out, be32(static_cast<std::uint32_t>(body.size())));
  append(out, body);
  return out;
}

// The high byte of the format is fixed at 0, so only formats up to 255 come out right. A division
// of 480 is 0x01E0 and is written as 0x01, 0xE0.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  return chunk("MThd", {0, std::uint8_t(format), std::uint8_t(tracks >> 8), std::uint8_t(tracks),
                        std::uint8_t(division >> 8), std::uint8_t(division)});
}

// A file of the given header followed by track chunks with these bodies.
Bytes smf(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> tracks) {
  // The announced track count comes from the list and so agrees with the chunks that follow. Tests
  // that need a mismatch put the header together themselves.
  Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
  for (const Bytes& body : tracks) append(out, chunk("MTrk", body));
  return out;
}

// Delta 0, then the end-of-track meta event with its zero length.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// The end comes at delta 0 and adds no time to the track.
Bytes with_end(Bytes body) {
  append(body, kEnd);
  return body;
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value. On failure the caller
// gets an empty file, so its own comparisons run without touching a missing value.
MidiFile parse_ok(const Bytes& bytes) {
  auto file = MidiFile::parse(bytes);
  EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error().chain());
  return file.ok() ? std::move(file).value() : MidiFile{};
}

// One malformed input with the exact error it must give. The description doubles as the test's
// name, so it has to be unique in the suite.
struct BadFile {
  const char* what;
  Bytes bytes;
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup, which is why it sits in the same namespace
// as BadFile. Failures then show the description instead of a raw dump.
void PrintTo(const BadFile& file, std::ostream* out) { *out << file.what; }

class SmfReadErrors : public ::testing::TestWithParam<BadFile> {};

// The ASSERT ends the test before error() is asked of a result that succeeded.
TEST_P(SmfReadErrors, FailWithTheirText) {
  auto file = MidiFile::parse(GetParam().bytes);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().chain(), GetParam().error);
}

// The header promises three tracks, so the parser has to fail when it looks for the third.
Bytes three_tracks_announced_two_present() {
  Bytes out = header(1, 3, 480);
  append(out, chunk("MTrk", kEnd));
  append(out, chunk("MTrk", kEnd));
  return out;
}

// Announces a body of 100 bytes but supplies six.
Bytes header_length_past_end() {
  Bytes out = {'M', 'T', 'h', 'd'};
  append(out, be32(100));
  append(out, {0, 0, 0, 1, 1, 0xE0});
  return out;
}

// Each row breaks one rule. The five-byte delta has the continuation bit set in its first four
// bytes, one more than a four-byte number allows. In the last row 0x90 sets a running status, the
// sysex cancels it, and 62 is left without one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmfReadErrors,
    ::testing::Values(
        BadFile{"three bytes", {'M', 'T', 'h'}, "файл обрывается"},
        BadFile{"other letters", {'R', 'I', 'F', 'F'}, "нет заголовка MThd"},
        BadFile{"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1}, "файл обрывается"},
        BadFile{"header past end", header_length_past_end(), "файл обрывается"},
        BadFile{"format 2", smf(2, 480, {kEnd}), "формат 2 не поддерживается (нужен 0 или 1)"},
        BadFile{"missing track", three_tracks_announced_two_present(), "файл обрывается"},
        BadFile{"chunk body past end", joined(header(0, 1, 480), {'M', 'T', 'r', 'k', 0, 0, 0, 9, 0}),
                "файл обрывается"},
        BadFile{"five-byte delta", smf(0, 480, {{0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}}),
                "неверное число переменной длины"},
        BadFile{"delta cut off", smf(0, 480, {{0x81}}), "файл обрывается"},
        BadFile{"event cut off", smf(0, 480, {{0x00, 0x90, 60}}), "файл обрывается"},
        BadFile{"meta data past chunk", smf(0, 480, {{0x00, 0xFF, 0x01, 0x05, 'a', 'b'}}), "файл обрывается"},
        BadFile{"sysex past chunk", smf(0, 480, {{0x00, 0xF0, 0x05, 0x7E}}), "файл обрывается"},
        BadFile{"data first", smf(0, 480, {{0x00, 60, 100}}), "данные без статуса"},
        BadFile{"running status after sysex",
                smf(0, 480, {{0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x00, 62, 100}}), "данные без статуса"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "five-byte
      // delta" becomes "five_byte_delta".
      std::string name = info.param.what;
      // The cast matters because isalnum is undefined for negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(SmfRead, TimesFollowDefaultAndChangedTempo) {
  // Tick 960 at the default tempo is 1 s; after 250000 µs per quarter from tick 480 it is 0.75 s.
  const Bytes plain = with_end({0x87, 0x40, 0x90, 60, 100});
  // 0x87 0x40 is 7 * 128 + 64 = 960 ticks, two quarters of 500000 µs.
  EXPECT_EQ(parse_ok(smf(0, 480, {plain})).events, (std::vector<TimedEvent>{{1000000, 0x90, 60, 100}}));

  // 0x83 0x60 is 3 * 128 + 96 = 480 ticks and 0x03D090 is 250000. The first quarter takes 500000
  // µs at the default tempo and the second 250000, together 750000.
  const Bytes faster = with_end({0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x83, 0x60, 0x90, 60, 100});
  const MidiFile file = parse_ok(smf(0, 480, {faster}));
  EXPECT_EQ(file.events, (std::vector<TimedEvent>{{750000, 0x90, 60, 100}}));
  // Duration is in seconds, while event times are in microseconds.
  EXPECT_DOUBLE_EQ(file.duration, 0.75);
}

TEST(SmfRead, SmpteDivisionIgnoresTempo) {
  // -25 frames per second, 40 ticks per frame: 1000 µs per tick.
  const Bytes body = with_end({0x00, 0xFF, 0x51, 0x03, 0x01, 0x00, 0x00, 0x83, 0x60, 0x90, 60, 100});
  // The high byte 0xE7 is -25 as a signed byte and the low byte 0x28 is 40, so a second has 25 *
  // 40 = 1000 ticks. The tempo event at tick 0 must leave the 480 ticks at 480000 µs.
  EXPECT_EQ(parse_ok(smf(0, 0xE728, {body})).events, (std::vector<TimedEvent>{{480000, 0x90, 60, 100}}));
}

TEST(SmfRead, ZeroTempoAndDivisionAreTakenAsOne) {
  // 0x81 0x00 is a delta of 128. The tempo event carries three zero bytes, and the header below
  // has a zero division.
  const Bytes body = with_end({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x81, 0x00, 0x90, 60, 100});
  // 128 ticks at 1 µs per quarter, 1 tick per quarter.
  EXPECT_EQ(parse_ok(smf(0, 0, {body})).events, (std::vector<TimedEvent>{{128, 0x90, 60, 100}}));
}

TEST(SmfRead, HeaderLengthAndForeignChunksAreSkipped) {
  // The header claims ten bytes, so the four after the division must be skipped by length. A chunk
  // with another tag follows, then the one announced track. The five trailing letters would be a
  // cut-off chunk if the parser read on past that track.
  Bytes bytes = {'M', 'T', 'h', 'd'};
  append(bytes, be32(10));
  append(bytes, {0, 0, 0, 1, 0x01, 0xE0, 0xAA, 0xBB, 0xCC, 0xDD});
  append(bytes, chunk("XFIH", {1, 2, 3}));
  append(bytes, chunk("MTrk", with_end({0x00, 0xC3, 5})));
  append(bytes, {'t', 'r', 'a', 'i', 'l'});
  const MidiFile file = parse_ok(bytes);
  // Program change has a single data byte, and the unused second one reads as 0.
  EXPECT_EQ(file.events, (std::vector<TimedEvent>{{0, 0xC3, 5, 0}}));
  // The mask has one bit per channel, here bit 3 for status 0xC3.
  EXPECT_EQ(file.channels, 1u << 3);
}

TEST(SmfRead, RunningStatusSurvivesMetaEvents) {
  // After the text event, 64 and 90 still belong to 0x92. The final 8 repeats 0xD2, which takes
  // one data byte, so running status must also remember the message length.
  const Bytes body = with_end({0x00, 0x92, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 64, 90, 0x00, 0xD2, 7, 0x00, 8});
  EXPECT_EQ(parse_ok(smf(0, 480, {body})).events,
            (std::vector<TimedEvent>{{0, 0x92, 60, 100}, {0, 0x92, 64, 90}, {0, 0xD2, 7, 0}, {0, 0xD2, 8, 0}}));
}

TEST(SmfRead, OnlyWellFormedChannelMessagesBecomeEvents) {
  const Bytes body = with_end({
      0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,  // sysex, skipped
      0x00, 0xF2, 0x01, 0x02,              // song position: two data bytes, no event
      0x00, 0x90, 0x80, 0x10,              // data byte with bit 7: no event
      0x00, 0xB1, 7, 100,                  // kept
  });
  // A dropped message must still consume its data bytes. If 0x80 were taken for a new status, an
  // extra event would appear here.
  EXPECT_EQ(parse_ok(smf(0, 480, {body})).events, (std::vector<TimedEvent>{{0, 0xB1, 7, 100}}));
}

TEST(SmfRead, EndOfTrackStopsReadingAndEmptyTracksCount) {
  // The bytes after the end marker form a cut-off event, which would fail the parse if they were
  // read.
  const Bytes first = {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90};
  // A track without even an end marker is accepted and still uses up one of the three announced
  // places.
  const Bytes second = {};
  const Bytes third = with_end({0x00, 0x91, 61, 100});
  const MidiFile file = parse_ok(smf(1, 480, {first, second, third}));
  EXPECT_EQ(file.events, (std::vector<TimedEvent>{{0, 0x90, 60, 100}, {0, 0x91, 61, 100}}));
  EXPECT_EQ(file.channels, 0b11u);
}

TEST(SmfRead, TracksMergeByTickThenTrackKeepingFileOrder) {
  const Bytes drums = with_end({0x00, 0x99, 36, 100, 0x00, 0x99, 42, 90, 0x83, 0x60, 0x89, 36, 0});
  const Bytes bass = with_end({0x00, 0x91, 40, 100, 0x83, 0x60, 0x81, 40, 0});
  const MidiFile file = parse_ok(smf(1, 480, {drums, bass}));
  // At equal ticks the earlier track goes first, and events of one track keep their order. Both
  // drum hits therefore precede the bass note at tick 0, and the drum release precedes the bass
  // release at tick 480.
  EXPECT_EQ(file.events, (std::vector<TimedEvent>{{0, 0x99, 36, 100},
                                                  {0, 0x99, 42, 90},
                                                  {0, 0x91, 40, 100},
                                                  {500000, 0x89, 36, 0},
                                                  {500000, 0x81, 40, 0}}));
  EXPECT_EQ(file.channels, (1u << 9) | (1u << 1));
}

TEST(SmfRead, DurationIncludesTrailingTempoEvents) {
  // 0x8F 0x00 is 15 * 128 = 1920 ticks, four quarters. The tempo 0x07A120 is 500000, the default,
  // so it changes no timing.
  const Bytes tempo_track = with_end({0x8F, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // tick 1920
  const Bytes notes = with_end({0x00, 0x90, 60, 100});
  const MidiFile file = parse_ok(smf(1, 480, {tempo_track, notes}));
  // The only note is at 0, so the two seconds can come only from the tempo track.
  EXPECT_DOUBLE_EQ(file.duration, 2.0);
  EXPECT_EQ(file.events.size(), 1u);
}

}  // namespace
