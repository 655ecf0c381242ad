/*
 * Checks that a sink passes each strip and event, in order, to the callable behind it when a
 * source is rendered through its base class, and that the block size starts at its maximum. The
 * small source emits two fixed events per render, so the expected list is known exactly.
 */
#include "engine/note_source.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/plugin.h"

namespace engine::note_source {
namespace {

// Emits one note-on per render at the last frame, for strip 3, and consumes note-ons on port 14.
class Ticker : public NoteSource {
 public:
  void render(std::size_t frames, double, EventSink sink) override {
    sink(3, {static_cast<std::uint32_t>(frames - 1), 0x90, 60, 100});
    sink(16, {0, 0x80, 60, 0});
  }
  bool midi_in(std::uint8_t port, std::uint32_t message) override { return midi_in_at(port, message, 0); }
  bool midi_in_at(std::uint8_t port, std::uint32_t& message, std::uint32_t) override {
    return port == 14 && event::packed_status(message) == 0x90;
  }
};

TEST(NoteSource, SinkForwardsEveryEventToTheCallable) {
  std::vector<std::pair<std::size_t, event::BlockEvent>> got;
  // A named variable, so the callable outlives the render call that uses it.
  auto collect = [&](std::size_t strip, event::BlockEvent e) { got.emplace_back(strip, e); };
  Ticker ticker;
  NoteSource& source = ticker;
  source.render(256, 48000.0, collect);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 3u);
  EXPECT_EQ(got[0].second, (event::BlockEvent{255, 0x90, 60, 100}));
  EXPECT_EQ(got[1].first, 16u);
  EXPECT_TRUE(source.midi_in(14, event::pack(0x90, 60, 1)));
  std::uint32_t message = event::pack(0x90, 60, 1);
  EXPECT_FALSE(source.midi_in_at(13, message, 5));
}

TEST(Plugin, BlockSizeStartsAtTheLargestBlock) {
  // Reads a shared global, so it holds just while nothing earlier in the process has stored
  // another size.
  EXPECT_EQ(plugin::BLOCK_SIZE.load(), plugin::MAX_BLOCK_SIZE);
  EXPECT_EQ(plugin::MAX_BLOCK_SIZE, 1024u);
}

}  // namespace
}  // namespace engine::note_source
