#include "host/offline_engine.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/plugin.h"

namespace kelvane::run {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds, for at most 20 s (the machine may be busy).
template <typename F>
bool eventually(F condition) {
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(OfflineEngine, RendersBuffersOnItsOwnUntilStopped) {
  const auto block_size = engine::plugin::BLOCK_SIZE.load();  // shared with the other tests of this program
  EngineRequest request;
  request.audio.sample_rate = 96000;
  request.master_db = -6.0f;
  request.input = true;
  auto started = offline_engine()(std::move(request));
  ASSERT_TRUE(started.ok()) << started.error().chain();
  EXPECT_EQ(started->sample_rate, 96000u);
  EXPECT_EQ(started->buffer, OFFLINE_BUFFER);
  EXPECT_EQ(started->engine->output_channels(), 2u);
  EXPECT_EQ(started->input, StartedEngine::Input::Failed);
  EXPECT_EQ(engine::plugin::BLOCK_SIZE.load(), OFFLINE_BUFFER);
  EXPECT_NEAR(started->stats->master_gain.load(), 0.501f, 0.001f);

  const auto& stats = *started->stats;
  ASSERT_TRUE(eventually([&] { return stats.blocks.load() >= 8; }));
  EXPECT_EQ(stats.frames.load() % OFFLINE_BUFFER, 0u);

  started->engine->stop();
  const auto blocks = stats.blocks.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(stats.blocks.load(), blocks);
  EXPECT_EQ(started->engine->last_stream_error(), "");
  engine::plugin::BLOCK_SIZE.store(block_size);
}

}  // namespace
}  // namespace kelvane::run
