/*
 * Checks the order of port names, in which numbers inside a name count by value.
 */
#include <gtest/gtest.h>

#include "platform/audio_hosts.h"

namespace platform::audio {
namespace {

TEST(PortOrder, RunsOfDigitsCompareAsNumbers) {
  // Numbers decide before what follows them: 2 comes before 10, and in_1b before in_02, since 1 is
  // less than 2.
  std::vector<std::string> ports{"system:playback_10", "system:playback_2", "system:playback_1", "x:in_02",
                                 "x:in_1",             "x:in",              "x:in_1b",           "x:in_1a"};
  std::sort(ports.begin(), ports.end(), natural_less);
  EXPECT_EQ(ports, (std::vector<std::string>{"system:playback_1", "system:playback_2", "system:playback_10", "x:in",
                                             "x:in_1", "x:in_1a", "x:in_1b", "x:in_02"}));
  EXPECT_FALSE(natural_less("a_1", "a_1"));
}

}  // namespace
}  // namespace platform::audio
