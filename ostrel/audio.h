#pragma once
// The bridge's audio side: one block rendered from the shared section, and the "bridge-audio" thread that waits
// for "-req", renders and sets "-done".

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/midi_event.h"
#include "common/result.h"
#include "engine/plugin.h"
#include "engine/queue.h"
#include "vst2host/bridge/channel.h"

namespace ostrel {

// What a block needs besides the section, made once before the first block.
struct BlockBuffers {
  BlockBuffers();
  std::vector<engine::event::BlockEvent> events;  // room for 4096
  std::vector<float> left, right;                 // 1024 each
};

// Renders the block the client wrote into the section: frames clamped to 1..block_size, at most 1024 events with
// offsets lowered to the last frame, a finite tempo clamped to 20..400 as the transport's set tempo, the running
// flag, the input when the client sent one. Writes each output bus as two channels (at most 32), the frames
// rendered and the channel count. Allocates nothing.
void render_block(std::byte* section, engine::plugin::AudioProcessor& processor, engine::queue::Transport& transport,
                  BlockBuffers& buffers, std::uint32_t block_size);

// The audio thread of one loaded plug-in. It owns the processor and the channel until it ends, which it does
// within about 100 ms of stop().
class AudioThread {
 public:
  static common::Result<AudioThread> start(std::unique_ptr<engine::plugin::AudioProcessor> processor,
                                           std::shared_ptr<engine::queue::Transport> transport,
                                           vst2host::bridge::Channel channel);
  AudioThread(AudioThread&&) noexcept = default;
  AudioThread& operator=(AudioThread&&) = delete;
  // Stops and joins.
  ~AudioThread();

  // Asks the thread to end and waits until it has.
  void stop();

 private:
  AudioThread(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}

  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

}  // namespace ostrel
