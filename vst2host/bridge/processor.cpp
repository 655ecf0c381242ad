/*
 * Passes audio blocks through the shared section without waiting for the bridge. At most one block
 * is out at a time: in_flight_ is set with the request event and cleared when the done event is
 * found, and in between the section is left alone. process() therefore collects the earlier result
 * before it writes the new block over the section. Events that arrive during a missed block are
 * kept in carried_ and go first in the next hand-over.
 */
#include "vst2host/bridge/processor.h"

#include <algorithm>
#include <cstring>

#include "engine/clock.h"
#include "vst2host/bridge/protocol.h"
#include "vst2host/processor.h"

namespace vst2host::bridge {

BridgeProcessor::BridgeProcessor(std::shared_ptr<Link> link, std::shared_ptr<engine::queue::Transport> transport,
                                 std::size_t channels)
    : link_(std::move(link)),
      transport_(std::move(transport)),
      outputs_(std::clamp<std::size_t>(channels, 2, section::kMaxChannels), std::vector<float>(section::kMaxFrames)),
      silence_(section::kMaxFrames) {}

void BridgeProcessor::process(std::span<const engine::event::BlockEvent> events, std::size_t frames,
                              std::optional<engine::plugin::Stereo> input) {
  const std::size_t n = std::min(frames, section::kMaxFrames);
  frames_ = n;
  // Silence first: a missed block, a channel the bridge did not render or a shorter render then
  // leaves zeros, not old sound.
  for (auto& buffer : outputs_) std::fill_n(buffer.begin(), n, 0.0f);

  if (in_flight_) {
    // A successful try_wait resets the event, so this answer can be seen once only; in_flight_ has
    // to be cleared on the same pass.
    if (!link_->channel.done().try_wait()) {
      for (const auto& event : events) {
        if (carried_count_ == carried_.size()) break;
        // The block these offsets belonged to will have passed, so the events move to the start of
        // the next one.
        carried_[carried_count_++] = engine::event::BlockEvent{0, event.status, event.data1, event.data2};
      }
      // fetch_add gives the count before this block: 199 earlier misses plus this one make 200 and
      // set hung.
      if (link_->missed.fetch_add(1, std::memory_order_relaxed) + 1 >= kHungAfter)
        link_->hung.store(true, std::memory_order_relaxed);
      return;
    }
    in_flight_ = false;
    link_->missed.store(0, std::memory_order_relaxed);
    link_->hung.store(false, std::memory_order_relaxed);
    collect(n);
  }
  hand_over(events, n, input);
}

void BridgeProcessor::collect(std::size_t n) {
  const std::byte* s = link_->channel.data();
  const std::size_t rendered = section::get<std::uint32_t>(s, section::kOutFrames);
  const std::size_t channels = section::get<std::uint32_t>(s, section::kOutChannels);
  // The render has the size of an earlier block: 512 frames rendered for a block of 256 are cut to
  // 256, while 256 for a block of 512 leave the second half silent.
  const std::size_t count = std::min(rendered, n);
  for (std::size_t i = 0; i < std::min(channels, outputs_.size()); ++i)
    std::memcpy(outputs_[i].data(), s + section::output_channel(i), count * sizeof(float));
}

void BridgeProcessor::hand_over(std::span<const engine::event::BlockEvent> events, std::size_t n,
                                const std::optional<engine::plugin::Stereo>& input) {
  std::byte* s = link_->channel.data();
  std::size_t count = 0;
  const auto write_event = [&](const engine::event::BlockEvent& e) {
    section::put(s, section::kEvents + count * section::kEventSize,
                 section::event_record(e.offset, e.status, e.data1, e.data2));
    ++count;
  };
  for (std::size_t i = 0; i < carried_count_; ++i) write_event(carried_[i]);
  carried_count_ = 0;
  for (const auto& event : events) {
    if (count == section::kMaxEvents) break;
    write_event(event);
  }
  section::put<std::uint32_t>(s, section::kEventCount, static_cast<std::uint32_t>(count));
  section::put<std::uint32_t>(s, section::kFrames, static_cast<std::uint32_t>(n));

  const auto& transport = *transport_;
  section::put<float>(s, section::kTempo, static_cast<float>(transport.effective_tempo(engine::clock::now_us())));
  section::put<std::uint32_t>(s, section::kRunning, transport.running.load(std::memory_order_relaxed) ? 1 : 0);

  if (input) {
    const std::size_t m = std::min({n, input->left.size(), input->right.size()});
    std::memcpy(s + section::kInputLeft, input->left.data(), m * sizeof(float));
    std::memcpy(s + section::kInputRight, input->right.data(), m * sizeof(float));
  }
  section::put<std::uint32_t>(s, section::kHasInput, input ? 1 : 0);

  // Comes last, because the bridge may read the section as soon as this is set.
  link_->channel.request().set();
  in_flight_ = true;
}

engine::plugin::Stereo BridgeProcessor::output(std::size_t bus) {
  return plugin::stereo_bus(outputs_, frames_, silence_, bus);
}

}  // namespace vst2host::bridge
