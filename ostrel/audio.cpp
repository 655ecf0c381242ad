/*
 * Renders audio blocks on request from another process. The thread waits for the request event,
 * render_block turns the shared section's input into processor calls and output, and the done
 * event hands the section back. Frame count, event count and event offsets are clamped before they
 * serve as sizes or positions. AudioThread shares one stop flag with the loop and joins the thread
 * when it goes.
 */
#include "ostrel/audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

#include "engine/denormals.h"
#include "platform/thread.h"
#include "vst2host/bridge/protocol.h"

namespace ostrel {

namespace section = vst2host::bridge::section;

namespace {

// More than the events one block can bring, so push_back does not allocate while rendering.
constexpr std::size_t kEventRoom = 4096;
// The longest the loop waits before it looks at the stop flag again.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// Flush-to-zero and denormals-are-zero, set again before every block: a plug-in may have cleared them.
void ensure_flushing() {
  const unsigned mode = engine::read_fp_mode();
  // Writes the mode only when a bit is missing, and keeps its other bits.
  if ((mode & engine::FTZ_DAZ) != engine::FTZ_DAZ) engine::write_fp_mode(mode | engine::FTZ_DAZ);
}

// Takes everything by value, so the thread owns the processor and channel and holds its own share
// of the transport and the flag.
void audio_loop(std::unique_ptr<engine::plugin::AudioProcessor> processor,
                std::shared_ptr<engine::queue::Transport> transport, std::shared_ptr<std::atomic<bool>> stop,
                vst2host::bridge::Channel channel) {
  platform::set_thread_name("bridge-audio");
  platform::set_realtime_priority();
  BlockBuffers buffers;
  while (!stop->load(std::memory_order_acquire)) {
    // A wait that ends without a request only leads back to the stop check.
    if (!channel.request().wait(kWaitStep)) continue;
    ensure_flushing();
    render_block(channel.data(), *processor, *transport, buffers,
                 engine::plugin::BLOCK_SIZE.load(std::memory_order_relaxed));
    // Comes after the output and its counts are written, because it tells the client to read them.
    channel.done().set();
  }
  // The processor goes here, on this thread; the channel with the thread's end.
  processor.reset();
}

}  // namespace

BlockBuffers::BlockBuffers() : left(section::kMaxFrames), right(section::kMaxFrames) { events.reserve(kEventRoom); }

void render_block(std::byte* s, engine::plugin::AudioProcessor& processor, engine::queue::Transport& transport,
                  BlockBuffers& buffers, std::uint32_t block_size) {
  // The lower bound of 1 also keeps the next clamp valid, whose upper limit must not be below its
  // lower one.
  const std::size_t limit = std::clamp<std::size_t>(block_size, 1, section::kMaxFrames);
  // At least one frame, so n - 1 below cannot wrap. A request for 5000 frames with a block size of
  // 256 renders 256.
  const std::size_t n = std::clamp<std::size_t>(section::get<std::uint32_t>(s, section::kFrames), 1, limit);

  // A tempo that is not a number keeps the one set before.
  const float tempo = section::get<float>(s, section::kTempo);
  // The check must come first: clamp would pass a NaN straight through.
  if (std::isfinite(tempo))
    transport.tempo.store(std::clamp<double>(tempo, engine::queue::MIN_TEMPO, engine::queue::MAX_TEMPO),
                          std::memory_order_relaxed);
  transport.running.store(section::get<std::uint32_t>(s, section::kRunning) != 0, std::memory_order_relaxed);

  const std::size_t count = std::min<std::size_t>(section::get<std::uint32_t>(s, section::kEventCount),
                                                  section::kMaxEvents);
  // Clearing keeps the reserved capacity.
  buffers.events.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = section::kEvents + i * section::kEventSize;
    const auto offset = section::get<std::uint32_t>(s, at);
    // An offset of 700 in a block of 512 frames becomes 511.
    buffers.events.push_back(engine::event::BlockEvent{
        std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(n - 1)), section::get<std::uint8_t>(s, at + 4),
        section::get<std::uint8_t>(s, at + 5), section::get<std::uint8_t>(s, at + 6)});
  }

  // Stays empty without client input. Otherwise it views the private buffers, which must not be
  // resized while the processor runs.
  std::optional<engine::plugin::Stereo> input;
  if (section::get<std::uint32_t>(s, section::kHasInput) != 0) {
    std::memcpy(buffers.left.data(), s + section::kInputLeft, n * sizeof(float));
    std::memcpy(buffers.right.data(), s + section::kInputRight, n * sizeof(float));
    input = engine::plugin::Stereo{{buffers.left.data(), n}, {buffers.right.data(), n}};
  }

  processor.process(buffers.events, n, input);

  std::size_t channels = 0;
  const std::size_t buses = processor.output_buses();
  // Two channels per bus, so with a limit of 32 a processor with 20 buses has its first 16
  // written.
  for (std::size_t bus = 0; bus < buses && channels < section::kMaxChannels; ++bus) {
    const engine::plugin::Stereo out = processor.output(bus);
    // The smaller length keeps the copy from reading past the processor's output.
    std::memcpy(s + section::output_channel(channels), out.left.data(), std::min(n, out.left.size()) * sizeof(float));
    std::memcpy(s + section::output_channel(channels + 1), out.right.data(),
                std::min(n, out.right.size()) * sizeof(float));
    channels += 2;
  }
  section::put<std::uint32_t>(s, section::kOutFrames, static_cast<std::uint32_t>(n));
  section::put<std::uint32_t>(s, section::kOutChannels, static_cast<std::uint32_t>(channels));
}

common::Result<AudioThread> AudioThread::start(std::unique_ptr<engine::plugin::AudioProcessor> processor,
                                               std::shared_ptr<engine::queue::Transport> transport,
                                               vst2host::bridge::Channel channel) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    // A thread that cannot be created throws system_error, which becomes an ordinary error for the
    // caller.
    std::thread thread(audio_loop, std::move(processor), std::move(transport), stop, std::move(channel));
    return AudioThread(std::move(stop), std::move(thread));
  } catch (const std::system_error& error) {
    return common::Error(error.code().message());
  }
}

AudioThread::~AudioThread() { stop(); }

void AudioThread::stop() {
  // False after an earlier stop() or a move, so the destructor can call this again without effect.
  if (!thread_.joinable()) return;
  stop_->store(true, std::memory_order_release);
  thread_.join();
}

}  // namespace ostrel
