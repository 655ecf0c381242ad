#pragma once
// `kelvane` started by a test with piped standard streams.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/environment.h"

namespace kelvane::testing {

// A test plug-in the build made, by name ("test-synth").
inline std::string test_plugin(const std::string& name) {
  return (build_dir() / "tests" / "plugins" / (name + ".so")).string();
}

// kelvane run with piped standard input and output; what it prints is collected on a thread.
class RunningKelvane {
 public:
  // own_process_group: kelvane leads a process group of its own, as a shell's foreground job does.
  explicit RunningKelvane(const std::vector<std::string>& args, bool own_process_group = false);
  ~RunningKelvane();

  std::string out();
  // Waits until the output holds `text`.
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20));
  void type(const std::string& line);
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  pid_t pid() const { return child_->pid(); }

 private:
  std::optional<platform::ChildProcess> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::string out_;
};

}  // namespace kelvane::testing
