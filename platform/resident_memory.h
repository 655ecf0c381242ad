#pragma once
// Zeroed memory whose pages are in place from the start: the system puts them all in at once instead of one fault
// per page on first touch, and a real-time thread that writes the memory later takes no page fault. Released in one
// piece.

#include <cstddef>
#include <span>

namespace platform {

class ResidentMemory {
 public:
  ResidentMemory() = default;
  // `bytes` of zeroed memory; throws std::bad_alloc when the system has none to give.
  explicit ResidentMemory(std::size_t bytes);
  ~ResidentMemory();
  ResidentMemory(ResidentMemory&& other) noexcept;
  ResidentMemory& operator=(ResidentMemory&& other) noexcept;
  ResidentMemory(const ResidentMemory&) = delete;
  ResidentMemory& operator=(const ResidentMemory&) = delete;

  // The whole memory as values of T (a type for which zero bits are zero), as many as fit.
  template <typename T>
  std::span<T> as() const {
    return {static_cast<T*>(data_), bytes_ / sizeof(T)};
  }
  std::size_t size() const { return bytes_; }

 private:
  void release();

  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace platform
