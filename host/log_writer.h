#pragma once
// The background writer of the log files: a bounded queue of lines drained by one thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/log_file.h"

namespace kelvane::run {

// Lines from any thread to the writer. A full or closed queue drops the line; pushing never waits for the disk.
class LogQueue {
 public:
  explicit LogQueue(std::size_t capacity) : capacity_(capacity) {}

  bool push(std::string line);
  // Waits until lines are queued or the queue is closed; takes every queued line. Empty once closed and drained.
  std::vector<std::string> take_all();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  std::size_t capacity_;
  bool closed_ = false;
};

class LogWriter {
 public:
  static constexpr std::size_t CAPACITY = 128000;

  explicit LogWriter(DailyLogFile file, std::size_t capacity = CAPACITY);
  // Finishes with a 1 s limit.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // False when the line was dropped.
  bool push(std::string line) { return state_->queue.push(std::move(line)); }

  // Takes no more lines and waits at most `limit` for the queued ones to be written. A writer still busy after
  // that goes on alone until it is done.
  void finish(std::chrono::milliseconds limit);

 private:
  struct State {
    State(DailyLogFile f, std::size_t capacity) : file(std::move(f)), queue(capacity) {}
    DailyLogFile file;
    LogQueue queue;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
  };
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace kelvane::run
