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
#include "tests/support/environment.h"

namespace kelvane::testing {

// A test plug-in built with the tests ("test-synth", ...).
std::string test_plugin(const std::string& name);

// Writes a project into `dir` that plays `instrument` in slot 1 (MIDI channel 1) on the JACK client `device`, with
// these MIDI inputs; answers its path.
std::filesystem::path write_run_project(const std::filesystem::path& dir, const std::string& device,
                                        const std::string& instrument, std::vector<std::string> midi_inputs);

// kelvane with piped standard streams; what it prints is collected on threads.
class RunningKelvane {
 public:
  // The built program, or another copy of it. own_process_group: kelvane leads a process group of its own, as a
  // shell's foreground job does.
  explicit RunningKelvane(const std::vector<std::string>& args, const std::filesystem::path& program = {},
                          bool own_process_group = false);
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
