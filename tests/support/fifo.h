#pragma once
// A FIFO for tests of code that must refuse one. A reader that blocks opening it is released after a while (it then
// reads nothing), so that a faulty reader fails its test instead of hanging it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kelvane::testing {

class Fifo {
 public:
  explicit Fifo(std::filesystem::path path, std::chrono::milliseconds patience = std::chrono::seconds(5))
      : path_(std::move(path)), made_(::mkfifo(path_.c_str(), 0600) == 0), watchdog_([this, patience] {
          std::unique_lock lock(mutex_);
          if (done_changed_.wait_for(lock, patience, [this] { return done_; })) return;
          while (!done_changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
            // Opening the writing end succeeds only while a reader waits; closing it gives that reader the end.
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
          }
        }) {}

  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  ~Fifo() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watchdog_.join();
    std::filesystem::remove(path_);
  }

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  bool made_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watchdog_;
};

}  // namespace kelvane::testing
