#pragma once
// Up to four effect processors in chain order, with room for all four from the start.

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include "engine/plugin.h"
#include "engine/stats.h"

namespace engine::audio {

using ProcessorPtr = std::unique_ptr<plugin::AudioProcessor>;

class EffectChain {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  plugin::AudioProcessor& operator[](std::size_t i) const { return *effects_[i]; }

  // Inserts at index ≤ size while the chain holds fewer than four; later effects move back.
  // On refusal the processor stays with the caller.
  bool insert(std::size_t index, ProcessorPtr& processor) {
    if (index > size_ || size_ == MAX_EFFECTS) return false;
    for (std::size_t i = size_; i > index; --i) effects_[i] = std::move(effects_[i - 1]);
    effects_[index] = std::move(processor);
    ++size_;
    return true;
  }

  // Swaps the processor in at index < size; the caller gets the old one back in `processor`.
  bool replace(std::size_t index, ProcessorPtr& processor) {
    if (index >= size_) return false;
    std::swap(effects_[index], processor);
    return true;
  }

  // Takes the effect at index < size out (later effects move forward); null when there is none.
  ProcessorPtr remove(std::size_t index) {
    if (index >= size_) return nullptr;
    ProcessorPtr removed = std::move(effects_[index]);
    for (std::size_t i = index; i + 1 < size_; ++i) effects_[i] = std::move(effects_[i + 1]);
    --size_;
    return removed;
  }

  // Exchanges the effects at index and index + 1 when both exist.
  void move_down(std::size_t index) {
    if (index + 1 < size_) std::swap(effects_[index], effects_[index + 1]);
  }

  std::uint32_t max_tail() const {
    std::uint32_t tail = 0;
    for (std::size_t i = 0; i < size_; ++i) tail = std::max(tail, effects_[i]->tail_samples());
    return tail;
  }

 private:
  std::array<ProcessorPtr, MAX_EFFECTS> effects_;
  std::size_t size_ = 0;
};

}  // namespace engine::audio
