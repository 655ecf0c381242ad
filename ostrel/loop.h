#pragma once
// The bridge's command loop and its request reader.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/channel.h"
#include "ostrel/state.h"
#include "platform/pipe.h"
#include "vst2host/bridge/protocol.h"

namespace ostrel {

using Lines = common::Channel<std::string>;

// The answer to one request line, and whether the loop ends after it (the line was a quit request).
struct Answer {
  vst2host::bridge::Reply reply;
  bool quit = false;
};

// Decodes and runs one line; a line that does not decode gets "непонятная команда: {}".
Answer answer(State& state, std::string_view line);

// Reads request lines from the input until its end, a read error or bytes that are not UTF-8, and sends them
// (without "\n" or "\r\n"); a last line without its end is sent as it is. Closes the channel when it stops.
void read_requests(platform::Pipe input, Lines& lines);

// What the loop does with the outside world.
struct LoopIo {
  // Writes one reply line and flushes it.
  std::function<void(std::string_view)> write;
  // Handles the window messages waiting for this thread.
  std::function<void()> pump;
};

// One line per pass, editor upkeep, 5 ms of sleep; ends after the reply to a quit request or when the channel
// is closed and empty, then tears the plug-in down.
void run(State& state, Lines& lines, const LoopIo& io);

}  // namespace ostrel
