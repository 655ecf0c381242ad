/*
 * Checks that a ResidentMemory block is zeroed and in RAM from the start, and that a move hands it
 * over whole. Residency is asked of the kernel before the test reads the block, since reading
 * would itself bring pages in.
 */
#include "platform/resident_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {
namespace {

// How many of the pages under `memory` are in place.
std::size_t resident_pages(const ResidentMemory& memory) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // One entry for each page, rounded up: 64 pages and 12 bytes need 65.
  std::vector<unsigned char> in((memory.size() + page - 1) / page);
  // A failed query counts as no pages, so the caller's expectation fails.
  if (::mincore(memory.as<std::byte>().data(), memory.size(), in.data()) != 0) return 0;
  // Only the lowest bit tells whether a page is resident.
  return static_cast<std::size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
}

TEST(ResidentMemory, IsZeroedAndInPlaceBeforeItIsTouched) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t bytes = 64 * page + 12;  // not a whole number of pages
  ResidentMemory memory(bytes);
  ASSERT_EQ(memory.size(), bytes);
  EXPECT_EQ(resident_pages(memory), 65u);
  const auto floats = memory.as<float>();
  ASSERT_EQ(floats.size(), bytes / sizeof(float));
  EXPECT_TRUE(std::all_of(floats.begin(), floats.end(), [](float f) { return f == 0.0f; }));
}

TEST(ResidentMemory, MovesAsOnePieceAndReleasesWhatItHeldOnAssignment) {
  ResidentMemory first(4096);
  const auto values = first.as<std::uint32_t>();
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint32_t>(i);

  ResidentMemory moved(std::move(first));
  EXPECT_EQ(first.size(), 0u);
  EXPECT_TRUE(first.as<float>().empty());
  // The same address shows the block was not copied, so the earlier span `values` still points
  // into it.
  ASSERT_EQ(moved.as<std::uint32_t>().data(), values.data());
  EXPECT_EQ(moved.as<std::uint32_t>().back(), values.size() - 1);

  ResidentMemory other(8192);
  // The 4096-byte block takes the place of the 8192-byte one, contents included.
  other = std::move(moved);
  EXPECT_EQ(other.size(), 4096u);
  EXPECT_EQ(other.as<std::uint32_t>()[17], 17u);
  EXPECT_EQ(moved.size(), 0u);

  ResidentMemory none(0);
  EXPECT_TRUE(none.as<float>().empty());
}

}  // namespace
}  // namespace platform
