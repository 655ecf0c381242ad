// One block through the shared section, and the audio thread around it.

#include "ostrel/audio.h"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "engine/tests/fakes.h"
#include "ostrel/tests/support.h"
#include "vst2host/load.h"

namespace ostrel {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace section = bridge::section;
using engine::testing::FakeProcessor;

// A section in plain memory, written as the client writes it.
struct Section {
  // Zero-filled, so a field a test leaves alone reads as 0: no events, no input, transport
  // stopped.
  std::vector<std::byte> bytes = std::vector<std::byte>(section::kSize);
  std::byte* data() { return bytes.data(); }

  // The parameter type decides how many bytes put writes, so it has to match the type render_block
  // reads.
  void frames(std::uint32_t n) { section::put(data(), section::kFrames, n); }
  void tempo(float bpm) { section::put(data(), section::kTempo, bpm); }
  void running(std::uint32_t on) { section::put(data(), section::kRunning, on); }
  void has_input(std::uint32_t on) { section::put(data(), section::kHasInput, on); }
  // Writes the count as given but only as many records as the section has room for. A test can
  // thus announce 2000 events without the helper writing past the event area.
  void events(std::uint32_t count, std::uint32_t offset) {
    section::put(data(), section::kEventCount, count);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, section::kMaxEvents); ++i)
      section::put(data(), section::kEvents + i * section::kEventSize,
                   section::event_record(offset, 0x90, static_cast<std::uint8_t>(i % 128), 100));
  }
  std::uint32_t out_frames() { return section::get<std::uint32_t>(data(), section::kOutFrames); }
  std::uint32_t out_channels() { return section::get<std::uint32_t>(data(), section::kOutChannels); }
  float out(std::size_t channel, std::size_t i) {
    return section::get<float>(data(), section::output_channel(channel) + i * sizeof(float));
  }
};

// What one case expects: the frames and events the processor saw, the first event's offset, and
// the frame count reported to the client.
struct Rendered {
  std::size_t frames;
  std::size_t events;
  std::uint32_t first_offset;
  std::uint32_t out_frames;
};

TEST(OstrelBlock, FramesAndEventsAreClamped) {
  struct Case {
    std::uint32_t frames, events, offset, block_size;
    Rendered expected;
  };
  // The rows cover both ends of each clamp. Zero frames become one, which forces offset 5 down to
  // 0. Offset 299 with 300 frames looks valid, but the block size cuts the block to 256 and the
  // offset to 255.
  const Case cases[] = {
      {0, 1, 5, 1024, {1, 1, 0, 1}},
      {512, 1, 700, 1024, {512, 1, 511, 512}},
      {5000, 0, 0, 1024, {1024, 0, 0, 1024}},
      {5000, 0, 0, 256, {256, 0, 0, 256}},  // never past the block size the plug-in was prepared for
      {300, 1, 299, 256, {256, 1, 255, 256}},
      {64, 2000, 3, 1024, {64, 1024, 3, 64}},
  };
  for (const auto& c : cases) {
    Section s;
    s.frames(c.frames);
    s.events(c.events, c.offset);
    FakeProcessor processor;
    BlockBuffers buffers;
    engine::queue::Transport transport(120.0);
    render_block(s.data(), processor, transport, buffers, c.block_size);
    // Without events the offset counts as 0, which is what the rows with no events expect.
    const Rendered got{processor.last_frames, processor.seen.size(),
                       processor.seen.empty() ? 0u : processor.seen.front().event.offset, s.out_frames()};
    EXPECT_EQ(got.frames, c.expected.frames) << c.frames;
    EXPECT_EQ(got.events, c.expected.events) << c.frames;
    EXPECT_EQ(got.first_offset, c.expected.first_offset) << c.frames;
    EXPECT_EQ(got.out_frames, c.expected.out_frames) << c.frames;
    // Checks all the events, since the row above compares only the first offset.
    for (const auto& seen : processor.seen) ASSERT_LT(seen.event.offset, got.frames);
  }
}

TEST(OstrelBlock, TempoAndRunningReachThePluginsTimeInformation) {
  vst2host::testing::JournalOf journal("test-synth");
  ASSERT_TRUE(journal.ok());
  // One transport serves all the cases below, so a tempo set by one row is still there in the
  // next.
  auto transport = vst2host::testing::fresh_transport();
  auto plugin = vst2host::plugin::load_in_process(test_plugin("test-synth"), 48000.0, transport);
  ASSERT_TRUE(plugin.ok()) << plugin.error().chain();
  struct Case {
    float tempo;
    std::uint32_t running;
    double reported;
    bool playing;
  };
  // The order of the rows matters: NaN and infinity expect the 97.5 left by the third row. The
  // playing flag still changes in the infinity row, so only the tempo is skipped there.
  const Case cases[] = {{10.0f, 1, 20.0, true},
                        {1000.0f, 0, 400.0, false},
                        {97.5f, 1, 97.5, true},
                        {std::numeric_limits<float>::quiet_NaN(), 1, 97.5, true},  // kept
                        {std::numeric_limits<float>::infinity(), 0, 97.5, false}};
  BlockBuffers buffers;
  for (const auto& c : cases) {
    Section s;
    s.frames(64);
    s.tempo(c.tempo);
    s.running(c.running);
    render_block(s.data(), *plugin->processor, *transport, buffers, 1024);
    ASSERT_TRUE(journal->has_time);
    // Exact comparison works because 97.5 and both limits convert from float to double without
    // loss.
    EXPECT_EQ(journal->time.tempo, c.reported) << c.tempo;
    EXPECT_EQ((journal->time.flags & vst2host::abi::kVstTransportPlaying) != 0, c.playing) << c.tempo;
  }
}

TEST(OstrelBlock, InputOnlyWhenTheClientSentOne) {
  for (const std::uint32_t has_input : {0u, 1u}) {
    Section s;
    s.frames(8);
    s.has_input(has_input);
    // The samples are written in both rounds, so the flag alone decides whether they are used.
    // Opposite signs would reveal swapped channels.
    for (std::size_t i = 0; i < 8; ++i) {
      section::put(s.data(), section::kInputLeft + i * 4, 0.5f);
      section::put(s.data(), section::kInputRight + i * 4, -0.5f);
    }
    FakeProcessor processor;
    // The level the fake puts out when it gets no input, chosen to differ from both input values.
    processor.level = 0.125f;
    BlockBuffers buffers;
    engine::queue::Transport transport(120.0);
    render_block(s.data(), processor, transport, buffers, 1024);
    EXPECT_EQ(s.out(0, 7), has_input ? 0.5f : 0.125f);
    EXPECT_EQ(s.out(1, 7), has_input ? -0.5f : 0.125f);
  }
}

TEST(OstrelBlock, EachBusIsTwoChannelsAtMost32) {
  struct Case {
    std::size_t buses;
    std::uint32_t channels;
  };
  // 16 buses fill the 32 channels exactly, and 20 show that the rest are dropped.
  for (const auto& c : {Case{1, 2}, Case{2, 4}, Case{16, 32}, Case{20, 32}}) {
    Section s;
    s.frames(4);
    FakeProcessor processor(0, c.buses);
    processor.level = 0.75f;
    BlockBuffers buffers;
    engine::queue::Transport transport(120.0);
    render_block(s.data(), processor, transport, buffers, 1024);
    EXPECT_EQ(s.out_channels(), c.channels) << c.buses;
    // Looks at the last frame of the last channel, the place a short copy or a wrong channel
    // offset would miss.
    EXPECT_EQ(s.out(c.channels - 1, 3), 0.75f);
  }
  // A plug-in with three outputs: two buses, four channels, the third output twice.
  ClientChannel client;
  // No window maker is needed, as no editor is opened. The state is declared after the client and
  // so is destroyed first, which ends the audio thread while the client's channel still exists.
  State state(nullptr);
  const auto reply = handle(state, load_request("test-three-outputs", client.base));
  ASSERT_TRUE(reply.ok()) << reply.error().chain();
  EXPECT_EQ(reply->outputs, 4u);
  // Runs a block through the real audio thread. The section is read only after this succeeds, when
  // the thread has finished writing.
  ASSERT_TRUE(client.round_trip(16));
  // A plain copy gives access to the typed readers of Section.
  Section copy;
  std::memcpy(copy.data(), client.channel.data(), section::kSize);
  EXPECT_EQ(copy.out_channels(), 4u);
  EXPECT_EQ(copy.out(0, 15), 0.25f);
  EXPECT_EQ(copy.out(1, 15), 0.5f);
  EXPECT_EQ(copy.out(2, 15), 0.75f);
  EXPECT_EQ(copy.out(3, 15), 0.75f);
}

TEST(OstrelAudioThread, StopsWithinItsWaitStep) {
  ClientChannel client;
  auto opened = bridge::Channel::open(client.base);
  // Must hold before the channel is moved out of the result below.
  ASSERT_TRUE(opened.ok());
  auto thread = AudioThread::start(std::make_unique<FakeProcessor>(), vst2host::testing::fresh_transport(),
                                   std::move(*opened));
  ASSERT_TRUE(thread.ok());
  // One finished block proves that the thread is running before it is asked to stop.
  ASSERT_TRUE(client.round_trip(32));
  // The counter is shared by all fakes in the process, so the test compares against its value just
  // before the stop.
  const int destroyed = FakeProcessor::destroyed.load();
  const auto asked = std::chrono::steady_clock::now();
  thread->stop();
  // The limit is far above the 100 ms wait step, which leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "about one 100 ms wait";
  EXPECT_EQ(FakeProcessor::destroyed.load(), destroyed + 1) << "the thread released the processor";
  // Nobody answers after the stop, so this wait has to run out; 200 ms keeps the test short.
  EXPECT_FALSE(client.round_trip(32, 200ms));
}

// Lines of this process's memory map that name the channel.
int mappings_of(const std::string& base) {
  // Where this file does not exist, the loop reads nothing and the count is 0 both before and
  // after, so the comparisons still hold.
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.find(base) != std::string::npos) ++count;
  return count;
}

// Creates the section and the request event but not the done event. Opening therefore fails
// partway, and whatever was mapped by then has to be released.
TEST(OstrelAudioThread, AChannelWithoutItsDoneEventLeavesNothingOpen) {
  const std::string base = unique_base();
  auto section_object = platform::SharedSection::create(bridge::section_name(base), section::kSize);
  auto request = platform::NamedEvent::create(bridge::request_event_name(base));
  ASSERT_TRUE(section_object.ok() && request.ok());
  // Taken after the test's own objects exist, so their mappings are part of the baseline.
  const int before = mappings_of(base);

  const auto opened = bridge::Channel::open(base);
  ASSERT_FALSE(opened.ok());
  // The system's own words for the missing event, after the bridge's.
  const auto missing = platform::NamedEvent::open(bridge::done_event_name(base));
  ASSERT_FALSE(missing.ok());
  // The bridge's prefix is joined to the very text that opening the event directly gives, so the
  // cause must come through unchanged.
  EXPECT_EQ(opened.error().chain(), "общая память хоста: " + missing.error().chain());
#if !defined(_WIN32)
  // The exact system wording is checked only away from Windows, where the event's name also starts
  // with a slash.
  EXPECT_EQ(missing.error().chain(), "/" + bridge::done_event_name(base) + ": No such file or directory");
#endif
  // The count is back at the baseline although opening failed halfway.
  EXPECT_EQ(mappings_of(base), before);

  ClientChannel client;
  State state(nullptr);
  const auto load = handle(state, load_request("test-synth", base));
  // A load that succeeded by mistake would give an empty string here and fail the comparison.
  EXPECT_EQ(load.ok() ? std::string() : load.error().chain(), opened.error().chain());
  // The same failure reached through the load request must leave no mapping behind either.
  EXPECT_EQ(mappings_of(base), before);
  // A failed load leaves the state without a plug-in, as it was before.
  EXPECT_EQ(state.current, nullptr);
}

}  // namespace
}  // namespace ostrel
