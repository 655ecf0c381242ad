#pragma once
// `kelvane` started by a test with piped standard streams.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"

namespace kelvane::testing {

// kelvane with piped standard streams; what it prints is collected on threads.
class RunningKelvane {
 public:
  // The built program, or another copy of it.
  explicit RunningKelvane(const std::vector<std::string>& args, const std::filesystem::path& program = {});
  ~RunningKelvane();

  std::string out();
  std::string err();
  // Waits until the output holds `text`.
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20));
  void type(const std::string& line);
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  pid_t pid() const { return child_->pid(); }

 private:
  std::optional<platform::ChildProcess> child_;
  std::thread reader_;
  std::thread error_reader_;
  std::mutex mutex_;
  std::string out_;
  std::string err_;
};

}  // namespace kelvane::testing
