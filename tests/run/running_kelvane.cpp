#include "tests/run/running_kelvane.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"

namespace kelvane::testing {

RunningKelvane::RunningKelvane(const std::vector<std::string>& args, bool own_process_group) {
  platform::ChildOptions options{platform::Stream::Pipe, platform::Stream::Pipe, platform::Stream::Pipe};
  options.own_process_group = own_process_group;
  auto child = platform::ChildProcess::spawn(build_dir() / "app" / "kelvane", args, options);
  EXPECT_TRUE(child.ok()) << child.error().chain();
  if (!child.ok()) return;
  child_.emplace(std::move(*child));
  reader_ = std::thread([this, out = std::move(child_->output())]() mutable {
    char buffer[4096];
    for (;;) {
      auto n = out.read(buffer);
      if (!n.ok() || *n == 0) break;
      std::lock_guard lock(mutex_);
      out_.append(buffer, *n);
    }
  });
}

RunningKelvane::~RunningKelvane() {
  if (child_) (void)child_->kill();
  if (reader_.joinable()) reader_.join();
}

std::string RunningKelvane::out() {
  std::lock_guard lock(mutex_);
  return out_;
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
  return **code;
}

}  // namespace kelvane::testing
