/*
 * Carries log lines from any thread to one background thread that writes them to the daily file.
 * drain takes all queued lines at once, writes them as one block and repeats until take_all
 * returns nothing, which ends the thread. finish closes the queue and waits for State::done.
 */
#include "host/log_writer.h"

#include "platform/thread.h"

namespace kelvane::run {

bool LogQueue::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || lines_.size() >= capacity_) return false;
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
  return true;
}

std::vector<std::string> LogQueue::take_all() {
  std::unique_lock lock(mutex_);
  // Lines queued before close are still handed out; only a closed and empty queue gives the empty
  // result.
  ready_.wait(lock, [this] { return closed_ || !lines_.empty(); });
  std::vector<std::string> taken(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  lines_.clear();
  return taken;
}

void LogQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// The thread gets a share of the state and not `this`, which lets it outlive the writer.
LogWriter::LogWriter(DailyLogFile file, std::size_t capacity)
    : state_(std::make_shared<State>(std::move(file), capacity)), thread_([state = state_] { drain(state); }) {}

LogWriter::~LogWriter() { finish(std::chrono::seconds(1)); }

void LogWriter::drain(const std::shared_ptr<State>& state) {
  platform::set_thread_name("log-writer");
  std::string text;
  for (auto lines = state->queue.take_all(); !lines.empty(); lines = state->queue.take_all()) {
    text.clear();
    for (const auto& line : lines) text += line;
    state->file.write(text);
  }
  {
    std::lock_guard lock(state->mutex);
    state->done = true;
  }
  state->finished.notify_all();
}

void LogWriter::finish(std::chrono::milliseconds limit) {
  // Makes a repeated finish harmless, as when the destructor follows a guard's release.
  if (!thread_.joinable()) return;
  state_->queue.close();
  std::unique_lock lock(state_->mutex);
  const bool done = state_->finished.wait_for(lock, limit, [this] { return state_->done; });
  lock.unlock();
  // The thread holds its own share of the state, so it may outlive the writer.
  if (done) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace kelvane::run
