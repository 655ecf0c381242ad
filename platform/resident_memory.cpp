/*
 * Ownership of one memory block passes between objects by move, leaving the source null with zero
 * bytes.
 */
#include "platform/resident_memory.h"

#include <utility>

namespace platform {

ResidentMemory::ResidentMemory(ResidentMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ResidentMemory& ResidentMemory::operator=(ResidentMemory&& other) noexcept {
  // A self-move would otherwise release its own block.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ResidentMemory::~ResidentMemory() { release(); }

}  // namespace platform
