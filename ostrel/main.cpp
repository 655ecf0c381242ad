// ostrel: hosts one VST2 plug-in for kelvane, driven by request lines on standard input, reply lines on
// standard output, and a shared section with two events for the audio blocks.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/clock.h"
#include "ostrel/loop.h"
#include "platform/console_io.h"
#include "platform/editor_window.h"

namespace {

using namespace std::chrono_literals;

// A bridge whose host has gone has no one to answer: once the input has ended, the loop gets 2 s to end, and
// the teardown 2 s more, before the process ends itself (a plug-in may hang the main thread).
constexpr auto kOrphanGrace = 2s;

std::atomic<bool> loop_ended{false};

void end_orphan() {
  const auto deadline = std::chrono::steady_clock::now() + kOrphanGrace;
  while (!loop_ended.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (loop_ended.load()) std::this_thread::sleep_for(kOrphanGrace);
  std::fflush(stdout);
  std::_Exit(0);
}

// One whole reply per write, under the output's lock, flushed at once; failures are ignored.
void write_reply(std::string_view line) {
  static std::mutex output;
  const std::lock_guard lock(output);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  (void)engine::clock::ORIGIN.get();
  // A terminal's Ctrl+C and hang-up reach the whole foreground group, the host included: the host must still be
  // able to ask for the plug-in's state. A write to a host that has gone is an error to ignore, not a kill.
  platform::serve_parent_over_standard_streams();

  auto lines = ostrel::Lines::make();
  try {
    std::thread([lines] {
      ostrel::read_requests(platform::Pipe(platform::kStandardInput), *lines);
      end_orphan();
    }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "ostrel: request reader: %s\n", error.what());
    return 1;
  }

  ostrel::State state(platform::editor_windows());
  ostrel::run(state, *lines, ostrel::LoopIo{write_reply, platform::pump_messages});
  loop_ended.store(true);
  std::fflush(stdout);
  std::_Exit(0);
}
