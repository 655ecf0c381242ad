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

// Each side works from its copy of the other's position and looks again only when that copy says full or empty:
// room the consumer made and elements the producer added are seen then.
TEST(Ring, EachSideSeesTheOthersProgressWhenItsCopyRunsOut) {
  Ring<int> ring(4);
  EXPECT_EQ(ring.peek(), nullptr);  // the consumer's copy of the producer's position: empty
  ASSERT_TRUE(ring.push(1));
  ASSERT_NE(ring.peek(), nullptr);
  EXPECT_EQ(*ring.peek(), 1);
  for (int i = 2; i <= 4; ++i) ASSERT_TRUE(ring.push(i));
  EXPECT_FALSE(ring.has_free(1));
  EXPECT_EQ(ring.pop(), 1);
  EXPECT_EQ(ring.pop(), 2);
  // The producer's copy still says full; the check looks again and finds the room.
  EXPECT_TRUE(ring.has_free(2));
  EXPECT_FALSE(ring.has_free(3));
  EXPECT_TRUE(ring.push(5));
  EXPECT_TRUE(ring.push(6));
  EXPECT_FALSE(ring.push(7));
  for (int expected : {3, 4, 5, 6}) EXPECT_EQ(ring.pop(), expected);
  EXPECT_FALSE(ring.pop().has_value());
  EXPECT_TRUE(ring.has_free(4));
  EXPECT_FALSE(ring.has_free(5));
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

// The producer checks for room before each push and the consumer peeks before it pops, as the MIDI queues and the
// render do; nothing is lost or reordered and a full ring is never pushed into.
TEST(Ring, PeekAndRoomChecksAcrossTwoThreads) {
  constexpr int kCount = 100000;
  Ring<int> ring(16);
  std::thread producer([&] {
    for (int i = 0; i < kCount;) {
      if (!ring.has_free(1)) {
        std::this_thread::yield();
        continue;
      }
      ASSERT_TRUE(ring.push(i));
      ++i;
    }
  });
  for (int expected = 0; expected < kCount;) {
    const int* next = ring.peek();
    if (next == nullptr) continue;
    ASSERT_EQ(*next, expected);
    ASSERT_EQ(ring.pop(), expected);
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace common
