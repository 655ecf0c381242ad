/*
 * Drives loaded test plug-ins through their processors and checks the samples, events and time
 * information that pass between host and plug-in. render_block hands one block to process and
 * copies one output bus; render_blocks repeats that and joins the results. What the plug-in
 * received is read from its journal, which has to be created before must_load because creating it
 * clears the record. State such as held notes and the sample position carries over from one block
 * to the next on the same processor.
 */
#include "vst2host/processor.h"

#include <gtest/gtest.h>

#include "vst2host/load.h"
#include "vst2host/tests/render.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

using engine::event::BlockEvent;
using testing::fresh_transport;
using testing::JournalOf;
using testing::render_block;
using testing::render_blocks;
using testing::test_plugin;

using testing::must_load;

// Counts sign changes between neighbouring samples. Zero counts as positive, so {-1, 0, 1} gives
// 1, and an empty or single-sample vector gives 0.
std::size_t zero_crossings(const std::vector<float>& s) {
  std::size_t n = 0;
  for (std::size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0.0f) != (s[i] < 0.0f);
  return n;
}

TEST(Vst2Processor, PlaysANoteFromItsOffsetUntilItsRelease) {
  auto synth = must_load("test-synth");
  auto& p = *synth.processor;
  // The note is held from frame 256 up to frame 768, so the output must be exactly silent on
  // either side of that range.
  const auto block = render_block(p, {{256, 0x90, 69, 127}, {768, 0x80, 69, 0}}, 1024);
  ASSERT_EQ(block.left.size(), 1024u);
  for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(block.left[i], 0.0f) << i;
  for (std::size_t i = 768; i < 1024; ++i) ASSERT_EQ(block.left[i], 0.0f) << i;
  EXPECT_NEAR(block.peak(), 0.5f, 0.01f);  // full velocity at the default level 0.5
  EXPECT_EQ(block.left, block.right);

  const auto held = render_blocks(p, {{0, 0x90, 69, 127}}, 10, 480);  // 0.1 s of A4
  // 10 blocks of 480 frames are 4800 frames, 0.1 s at 48 kHz. A4 at 440 Hz makes 44 cycles in that
  // time with two crossings each, hence 88; the margin allows for the phase at the ends.
  EXPECT_NEAR(static_cast<double>(zero_crossings(held.left)), 88.0, 2.0);
  const auto released = render_block(p, {{0, 0x80, 69, 64}}, 480);
  EXPECT_EQ(released.peak(), 0.0f);
}

TEST(Vst2Processor, ConvertsEventsAndKeepsAtMost4096) {
  const BlockEvent off{17, 0x83, 60, 40};
  auto m = midi_event_of(off);
  EXPECT_EQ(m.type, abi::kVstMidiType);
  EXPECT_EQ(m.byteSize, 32);
  EXPECT_EQ(m.deltaFrames, 17);
  EXPECT_EQ(m.flags, abi::kVstMidiEventIsRealtime);
  EXPECT_EQ(m.noteLength, 0);
  EXPECT_EQ(static_cast<unsigned char>(m.midiData[0]), 0x83);
  EXPECT_EQ(m.midiData[1], 60);
  EXPECT_EQ(m.midiData[2], 40);
  EXPECT_EQ(m.midiData[3], 0);
  EXPECT_EQ(m.noteOffVelocity, 40);
  // A note-on with velocity 0 is not turned into a note-off here, so its release velocity stays 0,
  // as it does for the controller event below.
  EXPECT_EQ(midi_event_of({0, 0x90, 60, 0}).noteOffVelocity, 0);
  EXPECT_EQ(midi_event_of({0, 0xB0, 7, 99}).noteOffVelocity, 0);

  JournalOf journal("test-synth");
  auto synth = must_load("test-synth");
  std::vector<BlockEvent> many;
  for (std::uint32_t i = 0; i < 5000; ++i) many.push_back({i % 512, 0xB0, 1, static_cast<std::uint8_t>(i % 128)});
  render_block(*synth.processor, many, 512);
  EXPECT_EQ(journal->event_batches, 1);
  // Of the 5000 events the first 4096 are kept. The last one has index 4095, so its value is 4095
  // % 128 = 127 and its offset 4095 % 512 = 511.
  EXPECT_EQ(journal->last_event_count, 4096);
  EXPECT_EQ(journal->last_event.midiData[2], 4095 % 128);
  EXPECT_EQ(journal->last_event.deltaFrames, 4095 % 512);

  render_block(*synth.processor, {}, 512);  // no events, no effProcessEvents
  // The count stays at 1, which also shows that the 904 surplus events were dropped and not
  // carried into this block.
  EXPECT_EQ(journal->event_batches, 1);
}

TEST(Vst2Processor, ClampsBlocksTo1024Frames) {
  JournalOf journal("test-synth");
  auto synth = must_load("test-synth");
  const auto out = render_block(*synth.processor, {{0, 0x90, 60, 100}}, 2048);
  EXPECT_EQ(journal->last_frames, 1024);
  // The output shrinks with the clamped block, so a caller asking for 2048 frames gets 1024 and
  // has to look at the size.
  EXPECT_EQ(out.left.size(), 1024u);
  EXPECT_EQ(render_block(*synth.processor, {}, 100).left.size(), 100u);
}

TEST(Vst2Processor, SpreadsOutputChannelsOverBuses) {
  auto mono = must_load("test-mono");
  EXPECT_EQ(mono.processor->output_buses(), 1u);
  auto bus0 = render_block(*mono.processor, {}, 64, nullptr, 0);
  EXPECT_EQ(bus0.left, std::vector<float>(64, 0.25f));
  EXPECT_EQ(bus0.right, std::vector<float>(64, 0.25f));
  auto beyond = mono.processor->output(1);
  // A bus past the last one gives silence of the current block length, not an empty view.
  EXPECT_EQ(beyond.left.size(), 64u);
  EXPECT_EQ(std::vector<float>(beyond.left.begin(), beyond.left.end()), std::vector<float>(64, 0.0f));

  auto three = must_load("test-three-outputs");
  EXPECT_EQ(three.processor->output_buses(), 2u);
  render_block(*three.processor, {}, 32);
  const auto first = three.processor->output(0), second = three.processor->output(1);
  EXPECT_EQ(first.left[0], 0.25f);
  EXPECT_EQ(first.right[0], 0.5f);
  EXPECT_EQ(second.left[0], 0.75f);
  // The third channel has no partner, so it fills both sides of its bus.
  EXPECT_EQ(second.right[0], 0.75f);
}

TEST(Vst2Processor, EffectProcessesItsInput) {
  auto gain = must_load("test-gain");
  EXPECT_FALSE(gain.instrument);
  const auto input = testing::sine_input(256);
  const auto out = render_block(*gain.processor, {}, 256, &input);
  EXPECT_EQ(out.left, input.left);  // the default gain is unity
  // sine_input makes the right side the negative of the left, so swapped channels would fail here.
  EXPECT_EQ(out.right, input.right);
  const auto silent = render_block(*gain.processor, {}, 256);
  // Without an input the effect must hear silence, not what the previous block left in the
  // buffers.
  EXPECT_EQ(silent.peak(), 0.0f);
}

TEST(Vst2Processor, AdvancesTimeWhileTheTransportRuns) {
  JournalOf journal("test-synth");
  auto transport = fresh_transport(120.0);
  auto synth = must_load("test-synth", transport);
  render_blocks(*synth.processor, {}, 3, 500);
  ASSERT_TRUE(journal->has_time);
  // The three blocks start at 0, 500 and 1000.
  EXPECT_EQ(journal->time.samplePos, 1000.0);  // read inside the third block, before it counts
  EXPECT_EQ(journal->time.tempo, 120.0);
  EXPECT_EQ(journal->process_level, abi::kVstProcessLevelRealtime);
  // The flag has to be down again once process has returned.
  EXPECT_FALSE(host::IN_AUDIO);

  transport->running = false;
  render_blocks(*synth.processor, {}, 2, 500);
  // The third block moved the position to 1500, and the two blocks with the transport stopped
  // leave it there.
  EXPECT_EQ(journal->time.samplePos, 1500.0);
  EXPECT_EQ(journal->time.flags & abi::kVstTransportPlaying, 0);
}

TEST(Vst2Processor, PassesNonFiniteOutputOnUntouched) {
  auto bad = must_load("test-nonfinite");
  // The processor does not filter the samples, so its caller has to deal with values that are not
  // finite.
  const auto out = render_block(*bad.processor, {{0, 0x90, 60, 100}}, 64);
  EXPECT_FALSE(out.finite());
  EXPECT_EQ(out.left.size(), 64u);
}

}  // namespace
}  // namespace vst2host::plugin
