#pragma once
// An Xvfb display of a test's own, which the programs the test starts (and only they) use: it names itself in DISPLAY
// while it lives, and the environment is restored after.

#include <optional>
#include <string>

#include "platform/child_process.h"

namespace kelvane::testing {

class PrivateDisplay {
 public:
  PrivateDisplay(int width, int height);
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Starts it (with GLX) and waits until it answers; false when Xvfb is missing or did not start.
  bool start();
  // Xvfb's process while it runs, else -1.
  pid_t pid() const { return process_ ? process_->pid() : -1; }

 private:
  int width_, height_;
  std::optional<std::string> saved_;
  std::optional<platform::ChildProcess> process_;
};

}  // namespace kelvane::testing
