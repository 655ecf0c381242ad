#pragma once
// A lock file that one process at a time holds, with the holder's process id written in it. The system releases the
// lock with its process however that ends (a kill, a crash, the power), so a holder that died binds no one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/result.h"

namespace platform {

class ProcessLock {
 public:
  // Holds nothing.
  ProcessLock() = default;
  // Takes the lock of the file at `path` without waiting, making the file when it is missing (its folder must
  // exist), and writes this process's id into it. A lock another process holds is no error: the result then holds
  // nothing and `holder` names that process. The lock is this object's, not its process's: a second take in the
  // same process finds it held too.
  static common::Result<ProcessLock> take(const std::filesystem::path& path);

  ProcessLock(ProcessLock&& other) noexcept
      : path_(std::move(other.path_)), file_(std::exchange(other.file_, kNone)), holder_(other.holder_) {}
  ProcessLock& operator=(ProcessLock&& other) noexcept {
    if (this != &other) {
      release();
      path_ = std::move(other.path_);
      file_ = std::exchange(other.file_, kNone);
      holder_ = other.holder_;
    }
    return *this;
  }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;
  // Releases the lock. On Linux the file goes with it; Windows keeps it, as a name there stays unusable until
  // everyone who opened the file has closed it.
  ~ProcessLock() { release(); }

  // Whether this object holds the lock.
  bool owned() const { return file_ != kNone; }
  // The process holding the lock: this one while owned, else the one `take` found holding it, by the id it wrote
  // (0 when it had not written one yet).
  std::uint32_t holder() const { return holder_; }
  // The lock file; empty for a lock that holds nothing and was never tried.
  const std::filesystem::path& path() const { return path_; }

 private:
  // No descriptor, and Windows' INVALID_HANDLE_VALUE.
  static constexpr std::intptr_t kNone = -1;

  ProcessLock(std::filesystem::path path, std::intptr_t file, std::uint32_t holder)
      : path_(std::move(path)), file_(file), holder_(holder) {}
  // Gives the lock up (and on Linux removes the file first); nothing when it holds none.
  void release();
  // The id of a holder, by `written` (the id the file holds, 0 when none yet): the holder writes it right after it
  // has taken the lock, so a few moments are given for that.
  template <typename Written>
  static std::uint32_t holder_id(Written written) {
    std::uint32_t id = written();
    for (int tries = 0; id == 0 && tries < 50; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      id = written();
    }
    return id;
  }

  std::filesystem::path path_;
  std::intptr_t file_ = kNone;  // the file's descriptor (Linux) or handle (Windows) while owned
  std::uint32_t holder_ = 0;
};

}  // namespace platform
