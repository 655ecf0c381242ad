// Chord recognition and note transformation run on the audio thread: they allocate and release nothing.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/style_data.h"
#include "style-engine/tests/fixtures.h"
#include "style-engine/tests/harness.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/shared_files.h"

namespace style_engine {
namespace {

using kelvane::testing::watched_allocations;
using kelvane::testing::watched_releases;

TEST(RealTime, RecognitionAndTransformAllocateNothing) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // Prepared off the watched thread, as the GUI thread does.
  const auto style = testing::load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  const StyleData data = StyleData::from_style_with(*style, VoiceRouting{});
  std::vector<transform::ChannelRule> rules;
  for (const Pattern& pattern : data.patterns)
    for (const auto& rule : pattern.rules)
      if (rule) rules.push_back(*rule);
  ASSERT_FALSE(rules.empty());

  kelvane::testing::reset_watched_counts();
  unsigned checksum = 0;
  std::thread audio([&] {
    kelvane::testing::WatchThisThread watch;
    chord::ChordZone zone;
    for (int round = 0; round < 64; ++round) {
      // Keys pressed and released in a pattern that reaches every reading: clusters, inversions, 16+ keys.
      const int key = 24 + (round * 7) % 60;
      zone.keys[std::size_t(key)] ^= 1;
      zone.keys[std::size_t(key + 13)] ^= 1;
      for (u8 mode = 0; mode < 4; ++mode) {
        const auto held = zone.recognize(mode);
        const chord::Chord c = held.value_or(chord::Chord{u8(round % 12), u8(round % 35), u8((round * 5) % 12)});
        for (const auto& rule : rules)
          for (int k = 0; k < 128; k += 5) checksum += rule.transform(u8(k), c);
        checksum += unsigned(transform::melody(round % 12, u8(round % 34), c.type));
        checksum += transform::important(c.type).count;
        checksum += chord::match_set(u16(round * 37 & 0xFFF), u8(round % 12)).has_value();
      }
    }
  });
  audio.join();
  EXPECT_EQ(watched_allocations(), 0u);
  EXPECT_EQ(watched_releases(), 0u);
  EXPECT_GT(checksum, 0u);
}

// A busy factory style through the engine with everything the player does at once: a chord change every beat,
// section changes, triggers, learning, recording, right-hand keys, thru, auditions, the metronome, external
// output and new style data. The rendering thread allocates and releases nothing; replaced data comes back.
TEST(RealTime, ThePlayerAllocatesNothingWhileRendering) {
  KELVANE_REQUIRE_FIXTURES("styles");
  using namespace testing;
  const auto style = load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  const double beat = 60.0 * 48000.0 / 300.0;
  Harness h(64, 1);
  h.route_unconsumed();
  for (u8 p = 0; p < 8; ++p) h.control.send(to_player::PartOutput{u8(8 + p), 1, p < 6 ? p : EXTERNAL_PORT, u8(8 + p)});
  auto external = h.control.take_external();
  ASSERT_TRUE(external);
  std::array<learn::Trigger, learn::SLOTS> triggers{};
  triggers[10] = {learn::Trigger::CONTROLLER, 15, 20};  // Fill
  triggers[11] = {learn::Trigger::NOTE, 15, 100};       // Break
  triggers[7] = {learn::Trigger::PROGRAM, 15, 5};       // Main B
  triggers[2] = {learn::Trigger::NOTE, 15, 101};        // ACMP
  h.control.send(to_player::TriggerTable{triggers});
  h.control.send(to_player::InputSettings{1, 0, 1, chord::FINGERED, 54});
  h.control.send(to_player::Metronome{1, 15, 90, 91, 100});
  h.control.send(to_player::SetData{prepared(*style)});
  h.control.send(to_player::Tempo{300.0});
  h.control.send(to_player::Start{});

  const std::vector<std::vector<u8>> chords = {{36, 40, 43}, {41, 45, 48}, {43, 47, 50, 53}, {38, 41, 45}};
  std::size_t chord = 0, updates = 0, returned = 0, sent_out = 0, acmp_switches = 0;
  const std::vector<u8>* held = nullptr;
  double next_beat = 0;
  kelvane::testing::reset_watched_counts();
  for (std::size_t block = 0; block < 8000; ++block) {
    if (double(h.frame()) >= next_beat) {
      if (held)
        for (u8 key : *held) h.midi(0x80, key, 0);
      held = &chords[chord++ % chords.size()];
      for (u8 key : *held) h.midi(0x90, key, 80, 10);
      next_beat += beat;
    }
    switch (block % 400) {
      case 20: h.midi(0xBF, 20, 100); break;
      case 60: h.midi(0x9F, 100, 100), h.midi(0x8F, 100, 0); break;
      case 100: h.midi(0xCF, 5, 0); break;
      case 120: h.midi(0x9F, 101, 100), h.midi(0x8F, 101, 0); break;
      case 140: h.control.send(to_player::SelectSection{block / 400 % 4}); break;  // the mains
      case 180: h.control.send(to_player::Learn{learn::Action::Ending(0)}); break;
      case 181: h.midi(0xBF, 21, 127); break;
      case 200: h.control.send(to_player::Record{block % 800 == 200 ? u8(0) : u8(1), 12}); break;
      case 210: h.midi(0x90, 70, 100), h.midi(0xB0, 64, 127); break;
      case 230: h.midi(0x80, 70, 0), h.midi(0xB0, 64, 0); break;
      case 240: h.midi(0xE0, 0, 80); break;
      case 260: h.control.send(to_player::Record{2, 12}); break;
      case 265: h.midi(0xE0, 0, 0x40); break;  // to the router, and to part 12 where the wheel was bent
      case 270: h.control.send(to_player::Thru{1, 3}), h.control.send(to_player::RightHandPart{1, 13}); break;
      case 275:  // a full right-hand queue keeps the releases behind it
        for (u8 v = 0; v < 64; ++v) h.midi(0xB0, 1, v);
        h.midi(0xB0, 64, 0), h.midi(0xE0, 0, 0x40), h.midi(0x80, 75, 0);
        break;
      case 280: h.midi(0x90, 75, 90, 5), h.midi(0x80, 75, 0, 40); break;
      case 290: h.control.send(to_player::Thru{0, 255}), h.control.send(to_player::RightHandPart{0, 0}); break;
      case 300: h.midi(0x90, 80, 90), h.midi(0x80, 80, 0); break;
      case 320: h.control.send(to_player::PartMutes{0x30}); break;
      case 340: h.control.send(to_player::PartMutes{0}); break;
      case 360:
        h.control.send(to_player::UpdateData{prepared(*style)});
        ++updates;
        break;
      default: break;
    }
    if (block % 70 == 5) h.control.audition(9, 1 | 4u << 24, 60, 100, 3000);
    if (block % 1000 == 999) h.control.send(to_player::Stop{}), h.control.send(to_player::Start{});

    kelvane::testing::watch_this_thread(true);
    h.blocks(1);
    kelvane::testing::watch_this_thread(false);

    // The control side: returned data is released here, the external ring drained as the output thread would.
    while (auto reply = h.rings().replies->pop()) {
      returned += reply->tag == FromPlayer::RETURNED_DATA;
      acmp_switches += reply->tag == FromPlayer::ACMP_SWITCHED;
    }
    while (external->pop()) ++sent_out;
  }
  EXPECT_EQ(watched_allocations(), 0u);
  EXPECT_EQ(watched_releases(), 0u);
  EXPECT_EQ(updates, 20u);
  EXPECT_EQ(returned, updates);
  EXPECT_EQ(acmp_switches, 20u) << "each ACMP switch reported";
  EXPECT_GT(sent_out, 200u);
  EXPECT_GT(h.control.status().emitted.load(), 2000u);
  EXPECT_EQ(h.control.status().dropped.load(), 0u);
}

}  // namespace
}  // namespace style_engine
