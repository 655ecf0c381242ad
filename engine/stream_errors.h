#pragma once
// The last stream error's text, kept for the control side. Written on whatever thread the device layer reports
// from, without allocating or waiting; read on the control side.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::audio {

class StreamErrorText {
 public:
  // Keeps the text (cut to the capacity); a write that meets another one under way is dropped.
  void record(std::string_view text);
  // The last text kept; empty before the first.
  std::string last() const;

 private:
  static constexpr std::size_t kCapacity = 255;
  std::atomic<std::uint32_t> sequence_{0};  // odd while a write is under way
  std::atomic<std::uint32_t> length_{0};
  std::array<std::atomic<char>, kCapacity> text_{};
};

}  // namespace engine::audio
