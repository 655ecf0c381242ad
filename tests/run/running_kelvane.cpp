/*
 * Starts the `kelvane` process for tests, collects what it prints, types commands to it and waits
 * for its exit. The constructor gives each output stream its own reader thread; both append under
 * one mutex, and out() and err() copy the text under that same mutex. wait_for() polls such a
 * copy, while wait_exit() joins the readers once the process has ended, so text read after a
 * successful wait_exit() is complete.
 */
#include "tests/run/running_kelvane.h"

#include <gtest/gtest.h>

#include "project/config.h"
#include "tests/support/environment.h"

namespace kelvane::testing {

namespace {

// Appends what the pipe gives to `text` until it ends.
std::thread collect(platform::Pipe pipe, std::mutex& mutex, std::string& text) {
  return std::thread([pipe = std::move(pipe), &mutex, &text]() mutable {
    char buffer[4096];
    for (;;) {
      // The read is done before the lock is taken, so waiting for more output does not hold up
      // out() or err(). A failed read ends the loop like the end of the pipe.
      auto n = pipe.read(buffer);
      if (!n.ok() || *n == 0) break;
      std::lock_guard lock(mutex);
      text.append(buffer, *n);
    }
  });
}

}  // namespace

std::string test_plugin(const std::string& name) {
  return (build_dir() / "tests" / "plugins" / (name + ".so")).string();
}

std::filesystem::path write_run_project(const std::filesystem::path& dir, const std::string& device,
                                        const std::string& instrument, std::vector<std::string> midi_inputs) {
  config::Config project;
  project.audio.host = "JACK";
  project.audio.device = device;
  project.audio.input = false;
  project.midi.inputs = std::move(midi_inputs);
  project.slots.resize(1);
  project.slots[0].instrument = instrument;
  project.slots[0].midi_channels = {1};
  auto path = dir / "kelvane.config.json";
  EXPECT_TRUE(config::save(path, project).ok());
  return path;
}

RunningKelvane::RunningKelvane(const std::vector<std::string>& args, const std::filesystem::path& program,
                               bool own_process_group) {
  platform::ChildOptions options{platform::Stream::Pipe, platform::Stream::Pipe, platform::Stream::Pipe};
  options.own_process_group = own_process_group;
  auto child = platform::ChildProcess::spawn(program.empty() ? build_dir() / "app" / "kelvane" : program, args, options);
  EXPECT_TRUE(child.ok()) << child.error().chain();
  // Without a child no reader starts and the destructor has nothing to join, but type(),
  // wait_exit() and pid() must not be called.
  if (!child.ok()) return;
  child_.emplace(std::move(*child));
  reader_ = collect(std::move(child_->output()), mutex_, out_);
  error_reader_ = collect(std::move(child_->error()), mutex_, err_);
}

// The kill comes first so that the readers are not left waiting on a live process. Both must be
// joined here: they write to members that are destroyed after this body, and destroying a joinable
// std::thread terminates the test program.
RunningKelvane::~RunningKelvane() {
  if (child_) (void)child_->kill();
  if (reader_.joinable()) reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

std::string RunningKelvane::out() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string RunningKelvane::err() {
  std::lock_guard lock(mutex_);
  return err_;
}

bool RunningKelvane::wait_for(const std::string& text, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (out().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void RunningKelvane::type(const std::string& line) { EXPECT_TRUE(child_->input().write(line).ok()); }

std::optional<int> RunningKelvane::wait_exit(std::chrono::milliseconds limit) {
  auto code = child_->wait_for(limit);
  // Empty both when the wait fails and when the process still runs at the limit; the readers then
  // go on collecting.
  if (!code.ok() || !*code) return std::nullopt;
  if (reader_.joinable()) reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
  return **code;
}

}  // namespace kelvane::testing
