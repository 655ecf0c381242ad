#pragma once
// Helpers for tests that watch other threads and processes.

#include <fstream>
#include <string>
#include <thread>

#include <sys/types.h>

#include "platform/pipe.h"

namespace platform::test {

// Blocks until the thread is asleep in the kernel, so that only a real wake can end its wait.
inline void await_sleeping(pid_t tid) {
  const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (;;) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return;
    std::this_thread::yield();
  }
}

// One line from a child's output, without its line end; what is left at the end of the stream.
inline std::string read_line(Pipe& pipe) {
  std::string line;
  char c = 0;
  while (true) {
    auto n = pipe.read({&c, 1});
    if (!n.ok() || *n == 0 || c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace platform::test
