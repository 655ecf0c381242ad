#include "common/ring.h"

#include <thread>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Ring, RefusesPushWhenFullAndKeepsOrder) {
  for (std::size_t capacity : {1u, 3u, 4u, 128u}) {
    Ring<int> ring(capacity);
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_TRUE(ring.push(static_cast<int>(i)));
    EXPECT_FALSE(ring.push(-1)) << capacity;
    EXPECT_EQ(ring.free_slots(), 0u);
    EXPECT_EQ(ring.size(), capacity);
    EXPECT_EQ(*ring.peek(), 0);
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(ring.pop(), static_cast<int>(i));
    EXPECT_FALSE(ring.pop().has_value());
    EXPECT_EQ(ring.peek(), nullptr);
    EXPECT_EQ(ring.free_slots(), capacity);
  }
}

TEST(Ring, WrapsAroundManyTimes) {
  Ring<int> ring(3);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(ring.push(i));
    ASSERT_TRUE(ring.push(i + 1));
    EXPECT_EQ(ring.pop(), i);
    EXPECT_EQ(ring.pop(), i + 1);
  }
  EXPECT_TRUE(ring.empty());
}

TEST(Ring, TransfersEverythingBetweenTwoThreadsInOrder) {
  constexpr int kCount = 200000;
  Ring<int> ring(64);
  std::thread producer([&] {
    for (int i = 0; i < kCount;) {
      if (ring.push(i)) ++i;
      else std::this_thread::yield();
    }
  });
  int expected = 0;
  while (expected < kCount) {
    if (auto v = ring.pop()) {
      ASSERT_EQ(*v, expected);
      ++expected;
    }
  }
  producer.join();
  EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace common
