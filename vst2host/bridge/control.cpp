/*
 * Carries the request and reply exchange with one bridge process, and ends that process. A
 * detached thread cuts the process's output into lines and sends the reply texts into a channel it
 * shares with the Control; call() writes a request and takes texts from that channel until its own
 * arrives. Waits for a reply or an exit stop at their own time-out or at the process-wide close
 * deadline, whichever is earlier.
 */
#include "vst2host/bridge/control.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "common/lines.h"
#include "common/text.h"
#include "platform/thread.h"

namespace vst2host::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds of the steady clock; 0 = none.
std::atomic<std::int64_t> g_close_deadline{0};

// The wait a call or teardown may take: its own time-out, cut at the close deadline.
Clock::time_point wait_end(std::chrono::milliseconds timeout) {
  const auto own = Clock::now() + timeout;
  const auto closing = close_deadline();
  // With a 30 s time-out and a deadline 2 s away the wait is 2 s; a deadline already past gives an
  // end before now.
  return closing ? std::min(own, *closing) : own;
}

// Seconds as messages show them: "30", "0.5".
std::string seconds_text(Clock::duration waited) {
  const double seconds = std::chrono::duration<double>(waited).count();
  return fmt::format("{}", std::round(seconds * 10.0) / 10.0);
}

}  // namespace

void set_close_deadline(std::chrono::steady_clock::time_point deadline) {
  g_close_deadline.store(deadline.time_since_epoch().count());
}

std::optional<std::chrono::steady_clock::time_point> close_deadline() {
  const std::int64_t ns = g_close_deadline.load();
  if (ns == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(ns));
}

void read_replies(platform::Pipe output, common::Channel<std::string>& replies) {
  common::LineSplitter splitter;
  char buffer[8192];
  const auto on_line = [&](std::string_view line) {
    const std::string text = common::text::from_utf8_lossy(line);
    const auto reply = reply_text(text);
    // The reply is a view into text, which dies with this call, so the channel gets a copy. A line
    // without a marker keeps the reading going; a refused send stops it.
    return !reply || replies.send(std::string(*reply));
  };
  for (;;) {
    const auto n = output.read(buffer);
    if (!n.ok() || *n == 0) break;
    if (!splitter.feed(std::string_view(buffer, *n), on_line)) break;
  }
  // Lets call() tell an output that ended from a reply that is merely late.
  replies.close();
}

common::Result<std::unique_ptr<Control>> Control::start(platform::ChildProcess child) {
  auto replies = common::Channel<std::string>::make();
  try {
    // The thread owns the pipe end and a share of the channel, so it can outlive the Control once
    // detached.
    std::thread([output = std::move(child.output()), replies]() mutable {
      platform::set_thread_name("bridge-reader");
      read_replies(std::move(output), *replies);
    }).detach();
  } catch (const std::system_error& error) {
    (void)child.kill();
    return common::Error(error.code().message()).context("поток чтения помощника");
  }
  return std::unique_ptr<Control>(new Control(std::move(child), std::move(replies)));
}

common::Result<Reply> Control::call(const Request& request, std::chrono::milliseconds timeout) {
  const auto started = Clock::now();
  const auto end = wait_end(timeout);
  // A wait cut short by the close deadline says how long it really was.
  const bool cut = end < started + timeout;
  const auto timed_out = [&] {
    return common::Error::format("помощник не ответил за {} с", seconds_text(cut ? Clock::now() - started : timeout));
  };
  // Returns before the write, so no reply becomes owed.
  if (end <= started) return timed_out();
  KV_TRY_CTX(child_.input().write(request_line(request)), "помощник не принимает команды");
  ++owed_;
  std::string text;
  for (;;) {
    const auto taken = replies_->take_until(text, end);
    // An output that ended is a bridge that has gone, or is going: a crash, not a wait that ran out.
    if (taken == common::Channel<std::string>::Status::Closed && ended_by(end)) return common::Error(kCrashed);
    if (taken != common::Channel<std::string>::Status::Item) return timed_out();
    // After one timed-out request owed_ is 2 here: the first text brings it to 1 and is replaced
    // by the second, which brings it to 0 and is decoded.
    if (--owed_ == 0) break;
  }
  const Reply reply = KV_TRY_CTX(decode_reply(text), "непонятный ответ помощника");
  if (!reply.ok) return common::Error(reply.error);
  return reply;
}

bool Control::exited() {
  const auto ended = child_.try_wait();
  return ended.ok() && ended->has_value();
}

bool Control::ended_by(std::chrono::steady_clock::time_point end) {
  for (;;) {
    // Asked before the clock, so an end already past still gets one look at the process.
    if (exited()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

void Control::shut_down(bool send_quit, const Timeouts& timeouts) {
  if (send_quit) (void)call(Quit{}, timeouts.quit);
  // Closing the input is the bridge's other way out.
  child_.input().close();
  const auto end = wait_end(timeouts.exit);
  while (!exited() && Clock::now() < end) std::this_thread::sleep_for(20ms);
  (void)child_.kill();
  (void)child_.wait();
}

}  // namespace vst2host::bridge
