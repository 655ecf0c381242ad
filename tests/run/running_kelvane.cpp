#include "tests/run/running_kelvane.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"

namespace kelvane::testing {

namespace {

// Appends what the pipe gives to `text` until it ends.
std::thread collect(platform::Pipe pipe, std::mutex& mutex, std::string& text) {
  return std::thread([pipe = std::move(pipe), &mutex, &text]() mutable {
    char buffer[4096];
    for (;;) {
      auto n = pipe.read(buffer);
      if (!n.ok() || *n == 0) break;
      std::lock_guard lock(mutex);
      text.append(buffer, *n);
    }
  });
}

}  // namespace

RunningKelvane::RunningKelvane(const std::vector<std::string>& args, const std::filesystem::path& program) {
  platform::ChildOptions options{platform::Stream::Pipe, platform::Stream::Pipe, platform::Stream::Pipe};
  auto child = platform::ChildProcess::spawn(program.empty() ? build_dir() / "app" / "kelvane" : program, args, options);
  EXPECT_TRUE(child.ok()) << child.error().chain();
  if (!child.ok()) return;
  child_.emplace(std::move(*child));
  reader_ = collect(std::move(child_->output()), mutex_, out_);
  error_reader_ = collect(std::move(child_->error()), mutex_, err_);
}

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
  if (!code.ok() || !*code) return std::nullopt;
  if (reader_.joinable()) reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
  return **code;
}

}  // namespace kelvane::testing
