#pragma once
// An unbounded first-in-first-out channel between threads, for control paths (never the audio thread): senders
// push, one receiver takes. Closing it (from either side) lets the receiver drain what was sent and then see the
// end; a send after that fails.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace common {

template <typename T>
class Channel {
 public:
  // What a take found.
  enum class Status { Item, Empty, Closed };

  static std::shared_ptr<Channel> make() { return std::make_shared<Channel>(); }

  // False once the channel is closed.
  bool send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  // No further items; the receiver still gets those already sent.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Takes the next item without waiting.
  Status try_take(T& out) {
    std::lock_guard lock(mutex_);
    return take_locked(out);
  }

  // Takes the next item, waiting until the deadline for one; Empty when none came by then.
  template <typename Clock, typename Duration>
  Status take_until(T& out, std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return !items_.empty() || closed_; });
    return take_locked(out);
  }

 private:
  Status take_locked(T& out) {
    if (!items_.empty()) {
      out = std::move(items_.front());
      items_.pop_front();
      return Status::Item;
    }
    return closed_ ? Status::Closed : Status::Empty;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace common
