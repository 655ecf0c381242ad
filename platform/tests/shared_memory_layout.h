#pragma once
// What the shared memory test and its peer program exchange. Built for 32-bit and 64-bit alike.

#include <cstddef>
#include <cstdint>

namespace platform::test {

// As big as the bridge's section, so that the far end is mapped too.
inline constexpr std::size_t kSectionSize = 147484;
inline constexpr std::size_t kSamples = 1024;

enum Command : uint32_t { kTransform = 1, kQuit = 2 };

// At offset 0 of the section.
struct Exchange {
  uint32_t command;
  uint32_t round;
  uint32_t peer_pointer_bits;  // written by the peer
  uint32_t peer_round;         // written by the peer
  float input[kSamples];
  float output[kSamples];      // the peer writes -input[i]
};

// Written by the peer into the section's last 4 bytes.
inline constexpr uint32_t kTailMark = 0x4B4C5631;

}  // namespace platform::test
