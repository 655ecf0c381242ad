/*
 * Checks the MIDI track reader and writer on byte sequences held in memory, from single
 * variable-length numbers up to whole track bodies. The reader stores how each event was encoded
 * (delta width, length width, running status) beside its meaning, and the writer uses these to
 * give back the same bytes. Refused bodies are therefore checked by message and offset, accepted
 * ones by their fields and by writing them back. Generated bodies at the end mix the features that
 * the handmade ones test singly.
 */
#include "sty-format/smf.h"

#include <random>

#include <gtest/gtest.h>

namespace sty_format::smf {
namespace {

using Bytes = std::vector<u8>;

// base is the position of the body in its file; the reader adds it to the offsets in its errors.
Result<Track> read(const Bytes& body, std::uint64_t base = 0) { return read_track(body, base); }

TEST(Vlq, ReadsValuesWidthsAndFaults) {
  // end is where pos must stand after the read, just past the number. Groups hold 7 bits, high
  // group first: 81 80 00 is 1 * 16384. It is minimal although its middle group is zero, since
  // only a leading 80 counts as padding.
  struct Case {
    Bytes bytes;
    std::uint32_t value;
    bool minimal;
    std::size_t end;
  };
  const Case cases[] = {
      {{0x00}, 0, true, 1},
      {{0x7F}, 127, true, 1},
      {{0x81, 0x00}, 128, true, 2},
      {{0x80, 0x80, 0x05}, 5, false, 3},
      {{0x81, 0x80, 0x00}, 16384, true, 3},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, true, 4},
      {{0x80, 0x00, 0x42}, 0, false, 2},
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    auto vlq = read_vlq(c.bytes, pos);
    ASSERT_TRUE(vlq.ok());
    EXPECT_EQ(vlq->value, c.value);
    EXPECT_EQ(vlq->minimal, c.minimal);
    EXPECT_EQ(pos, c.end);
  }

  // A number cut short is reported at the end of the data, even when it began earlier: the next
  // case starts at 1 and gives 3.
  std::size_t pos = 3;
  auto past_end = read_vlq(Bytes{1, 2, 3}, pos);
  ASSERT_FALSE(past_end.ok());
  EXPECT_EQ(past_end.error(), (Error{"обрыв числа переменной длины", 3}));

  pos = 1;
  auto cut = read_vlq(Bytes{0, 0x81, 0x82}, pos);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), (Error{"обрыв числа переменной длины", 3}));

  // The fourth byte, 84, still announces a fifth. This error points to the first byte of the
  // number, not to the place where the limit was hit.
  pos = 1;
  auto too_long = read_vlq(Bytes{0, 0x81, 0x82, 0x83, 0x84, 0x05}, pos);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), (Error{"число переменной длины длиннее 4 байт", 1}));
}

TEST(Error, DisplaysOffsetInUpperCaseHex) {
  EXPECT_EQ((Error{"обрыв события", 26}).display(), "обрыв события (смещение 0x1A)");
  EXPECT_EQ((Error{"в файле нет дорожек", std::nullopt}).display(), "в файле нет дорожек");
  // Offset 0 is still printed: what counts is whether the optional is set, not its value.
  EXPECT_EQ((Error{"x", 0}).display(), "x (смещение 0x0)");
}

TEST(ReadTrack, RefusesBrokenBodiesWithTheirOffsets) {
  struct Case {
    const char* what;
    Bytes body;
    const char* message;
    std::uint64_t offset;
  };
  // Offsets are relative to the body. An unknown status points at the status byte and an overrun
  // at the first byte of the payload. A bad data byte is reported at the event's first data byte,
  // so velocity 80 at index 3 gives 2. A meta event sets no running status, so the data byte after
  // it has none to use.
  const Case cases[] = {
      {"delta cut", {0x00, 0x90, 0x3C, 0x40, 0x81}, "обрыв числа переменной длины", 5},
      {"delta too long", {0x81, 0x81, 0x81, 0x81, 0x00}, "число переменной длины длиннее 4 байт", 0},
      {"body ends after delta", {0x00, 0x90, 0x3C, 0x40, 0x05}, "обрыв события", 5},
      {"data byte first", {0x00, 0x3C, 0x40}, "байт данных без статуса", 1},
      {"data byte after meta only", {0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x40}, "байт данных без статуса", 5},
      {"unknown status", {0x00, 0xF4}, "неизвестный статус F4", 1},
      {"clock status", {0x00, 0xF8}, "неизвестный статус F8", 1},
      {"meta cut after FF", {0x00, 0xFF}, "обрыв мета-события", 2},
      {"meta payload overrun", {0x00, 0xFF, 0x03, 0x05, 'a', 'b'}, "длина события за концом дорожки", 4},
      {"meta length cut", {0x00, 0xFF, 0x03}, "обрыв числа переменной длины", 3},
      {"sysex overrun", {0x00, 0xF0, 0x04, 0x01, 0xF7}, "длина события за концом дорожки", 3},
      {"channel data cut", {0x00, 0x90, 0x3C}, "длина события за концом дорожки", 2},
      {"program change cut", {0x00, 0xC0}, "длина события за концом дорожки", 2},
      {"velocity 0x80", {0x00, 0x90, 0x3C, 0x80}, "байт данных больше 7F", 2},
      {"key 0x80", {0x00, 0x90, 0x80, 0x10}, "байт данных больше 7F", 2},
      {"running status cut", {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E}, "длина события за концом дорожки", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto track = read(c.body, 100);
    ASSERT_FALSE(track.ok());
    // A base of 100 shows that the reader adds it in each of these errors.
    EXPECT_EQ(track.error(), (Error{c.message, 100 + c.offset}));
  }
}

TEST(ReadTrack, EmptyBodyAndMissingEndOfTrack) {
  // An empty body is a valid track, and the writer adds no End of Track of its own.
  auto empty = read({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->events.empty());
  EXPECT_FALSE(empty->end_of_track);
  EXPECT_TRUE(write_track(*empty).empty());

  const Bytes body = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};
  auto open = read(body);
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->events.size(), 2u);
  EXPECT_FALSE(open->end_of_track);
  EXPECT_TRUE(open->trailing.empty());
  // Ticks are running sums of the deltas, here 0 + 0x60.
  EXPECT_EQ(open->events[1].tick, 0x60u);
  EXPECT_EQ(write_track(*open), body);
}

TEST(ReadTrack, KeepsEncodingDetails) {
  // Padded delta, running status across a meta event and a SysEx, End of Track with payload, trailing bytes.
  const Bytes body = {0x80, 0x80, 0x05, 0x90, 0x3C, 0x64,          // note-on, delta 5 in 3 bytes
                      0x00, 0xFF, 0x06, 0x80, 0x02, 'h', 'i',       // marker with a padded length
                      0x00, 0x3E, 0x64,                             // running status after meta
                      0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0x10, 0x40, // SysEx, then running status
                      0x00, 0x90, 0x3C, 0x00,                       // explicit status equal to running one
                      0x81, 0x00, 0xFF, 0x2F, 0x01, 0x55,           // End of Track with a payload
                      0x00, 0x90, 0x3C, 0x40};                      // trailing bytes that look like an event
  auto track = read(body);
  ASSERT_TRUE(track.ok()) << track.error().display();
  ASSERT_EQ(track->events.size(), 6u);
  EXPECT_EQ(track->events[0].delta_width, 3);
  EXPECT_EQ(track->events[0].tick, 5u);
  EXPECT_EQ(track->events[1].length_width, 2);
  EXPECT_EQ(track->events[2].kind, EventKind(Channel{0x90, 0x3E, 0x64}));
  EXPECT_TRUE(track->events[2].running_status);
  EXPECT_EQ(track->events[3].kind, EventKind(SysEx{0xF0, {0x7E, 0xF7}}));
  // The 90 from the first note is still in force after both the meta event and the SysEx.
  EXPECT_EQ(track->events[4].kind, EventKind(Channel{0x90, 0x10, 0x40}));
  EXPECT_TRUE(track->events[4].running_status);
  // A status byte written out though it equals the running one must be remembered as such, or
  // writing would drop it.
  EXPECT_FALSE(track->events[5].running_status);
  ASSERT_TRUE(track->end_of_track);
  // The deltas in between are 0, and 81 00 is 128.
  EXPECT_EQ(track->end_of_track->tick, 5u + 128);
  EXPECT_EQ(track->end_of_track->kind, EventKind(Meta{0x2F, {0x55}}));
  EXPECT_EQ(track->trailing, (Bytes{0x00, 0x90, 0x3C, 0x40}));
  EXPECT_EQ(write_track(*track), body);
}

TEST(WriteTrack, TimeAndStatusRules) {
  Track track;
  auto note = [](std::uint64_t tick, u8 status, bool running) {
    TrackEvent event{tick, Channel{status, 0x3C, 0x40}};
    event.running_status = running;
    return event;
  };
  // The second event does not move the writer back: tick 12 is written as delta 2 from tick 10,
  // not 8 from tick 4.
  track.events = {note(10, 0x90, false), note(4, 0x90, true), note(12, 0x80, true), note(0x20000000, 0x90, false),
                  note(0x20000001, 0x90, false)};
  const Bytes expected = {0x0A, 0x90, 0x3C, 0x40,              // tick 10
                          0x00, 0x3C, 0x40,                    // backwards: delta 0, status left out
                          0x02, 0x80, 0x3C, 0x40,              // running flag but another status: written
                          0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40,  // gap clipped to 0x0FFFFFFF
                          0x01, 0x90, 0x3C, 0x40};             // counts from the real tick
  EXPECT_EQ(write_track(track), expected);

  Track lengths;
  TrackEvent padded{0, Meta{0x01, Bytes(3, 'x')}};
  // Four bytes is also the most read_vlq accepts, so a wider delta could not be read back.
  padded.delta_width = 7;   // capped at 4
  padded.length_width = 2;
  lengths.events = {padded};
  EXPECT_EQ(write_track(lengths), (Bytes{0x80, 0x80, 0x80, 0x00, 0xFF, 0x01, 0x80, 0x03, 'x', 'x', 'x'}));
}

// Random bodies made of every feature the reader keeps; each must read and write back unchanged.
Bytes random_body(std::mt19937& rng, int& padded, int& running, int& trailing) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Writes a number, sometimes with leading zero groups. The groups are collected low first and
  // sent out in reverse, all but the last with the top bit set.
  auto vlq = [&](Bytes& out, std::uint32_t value) {
    Bytes groups;
    do {
      groups.push_back(u8(value & 0x7F));
      value >>= 7;
    } while (value != 0);
    if (groups.size() < 4 && pick(4) == 0) {
      ++padded;
      // The padded width lies between one more than needed and 4: the value 5 needs one group and
      // gets 2, 3 or 4.
      const std::size_t width = groups.size() + 1 + std::size_t(pick(int(4 - groups.size())));
      while (groups.size() < width) groups.push_back(0);
    }
    for (std::size_t i = groups.size(); i-- > 1;) out.push_back(u8(groups[i] | 0x80));
    out.push_back(groups[0]);
  };
  Bytes body;
  // -1 means no channel status yet, so the first channel event has to write its own.
  int status = -1;
  const int events = pick(60);
  for (int e = 0; e < events; ++e) {
    // One delta in three may be as large as 0x0FFFFFFE, so the ticks of a long body can pass 32
    // bits.
    vlq(body, pick(3) == 0 ? std::uint32_t(rng() % 0x0FFFFFFF) : std::uint32_t(pick(500)));
    const int kind = pick(10);
    if (kind < 6) {
      const bool reuse = status >= 0 && pick(2) == 0;
      if (!reuse) {
        // 80 to EF, the channel statuses; F0 and above are made in the other branch.
        status = 0x80 + pick(0x70);
        body.push_back(u8(status));
      } else {
        ++running;
      }
      body.push_back(u8(pick(128)));
      if (!has_one_data_byte(u8(status))) body.push_back(u8(pick(128)));
    } else {
      body.push_back(kind < 8 ? (pick(2) ? 0xF0 : 0xF7) : 0xFF);
      // Types stay below 2F, since an End of Track here would turn the rest of the body into
      // trailing bytes.
      if (body.back() == 0xFF) body.push_back(u8(pick(0x2F)));
      // Kind 9 goes up to 299, so some lengths need two bytes even without padding.
      const int length = pick(kind == 9 ? 300 : 10);
      vlq(body, std::uint32_t(length));
      for (int i = 0; i < length; ++i) body.push_back(u8(rng()));
    }
  }
  // About a quarter of the bodies get no End of Track. Random extra bytes are added only after
  // one, because elsewhere they would be read as events and could be refused.
  if (pick(4) != 0) {
    vlq(body, std::uint32_t(pick(100)));
    body.insert(body.end(), {0xFF, 0x2F});
    const int length = pick(3);
    vlq(body, std::uint32_t(length));
    for (int i = 0; i < length; ++i) body.push_back(u8(rng()));
    const int extra = pick(3) == 0 ? pick(20) : 0;
    trailing += extra;
    for (int i = 0; i < extra; ++i) body.push_back(u8(rng()));
  }
  return body;
}

TEST(ReadTrack, GeneratedBodiesRoundTrip) {
  std::mt19937 rng(7);
  int padded = 0, running = 0, trailing = 0;
  for (int i = 0; i < 2000; ++i) {
    const Bytes body = random_body(rng, padded, running, trailing);
    auto track = read(body);
    ASSERT_TRUE(track.ok()) << "body " << i << ": " << track.error().display();
    ASSERT_EQ(write_track(*track), body) << "body " << i;
  }
  // Makes sure the generator did produce each of these features; otherwise the round trips would
  // prove nothing about them.
  EXPECT_GT(padded, 0);
  EXPECT_GT(running, 0);
  EXPECT_GT(trailing, 0);
}

}  // namespace
}  // namespace sty_format::smf
