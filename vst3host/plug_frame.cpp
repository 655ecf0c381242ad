/*
 * Serves as the frame a plug-in view talks to: it resizes the host window on request and runs the
 * timers and file descriptor handlers the view registers. set_window puts a frame on the thread's
 * pump list, and pump_run_loops calls pump on the listed frames. Callbacks may register or
 * unregister handlers while they run, so entries are only marked dead and sweep removes them once
 * no pump is active.
 */
#include "vst3host/plug_frame.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <cstdint>

namespace vst3host::instance {
namespace {

// The frames with an editor window, pumped by pump_run_loops. Control thread only.
thread_local std::vector<PlugFrame*> PUMPED;

void forget(PlugFrame* frame) { std::erase(PUMPED, frame); }

}  // namespace

// Leaves the pump list, which holds plain pointers, so pump_run_loops does not reach a destroyed
// frame.
PlugFrame::~PlugFrame() { forget(this); }

abi::tresult PlugFrame::resizeView(abi::IPlugView* view, abi::ViewRect* new_size) {
  if (!view || !new_size) return abi::kInvalidArgument;
  if (window_ && sizer_) {
    // Widened to 64 bits so the subtraction cannot overflow, and an inverted rectangle becomes
    // empty: left 500 and right 100 give -400, then 0.
    const auto width = std::max(std::int64_t{new_size->right} - new_size->left, std::int64_t{0});
    const auto height = std::max(std::int64_t{new_size->bottom} - new_size->top, std::int64_t{0});
    sizer_(*window_, {static_cast<std::uint32_t>(std::min<std::int64_t>(width, UINT32_MAX)),
                      static_cast<std::uint32_t>(std::min<std::int64_t>(height, UINT32_MAX))});
  }
  // A view that asks again from its onSize gets its window sized, not another onSize: no endless recursion.
  if (resizing_) return abi::kResultOk;
  resizing_ = true;
  view->onSize(new_size);
  resizing_ = false;
  return abi::kResultOk;
}

abi::tresult PlugFrame::registerEventHandler(abi::IEventHandler* handler, abi::FileDescriptor fd) {
  if (!handler || fd < 0) return abi::kInvalidArgument;
  return com::guarded([&] {
    watches_.push_back({com::Ptr<abi::IEventHandler>::share(handler), fd});
    return abi::kResultOk;
  });
}

abi::tresult PlugFrame::unregisterEventHandler(abi::IEventHandler* handler) {
  if (!handler) return abi::kInvalidArgument;
  bool found = false;
  // One handler may watch several descriptors, so the search goes on after a match and marks each
  // of its entries.
  for (auto& watch : watches_) {
    if (watch.alive && watch.handler.get() == handler) {
      watch.alive = false;
      found = true;
    }
  }
  sweep();
  return found ? abi::kResultOk : abi::kResultFalse;
}

abi::tresult PlugFrame::registerTimer(abi::ITimerHandler* handler, abi::TimerInterval milliseconds) {
  if (!handler) return abi::kInvalidArgument;
  return com::guarded([&] {
    // Limits the interval to between 1 ms and 24 hours: a request of 0 becomes 1 ms, and a huge
    // one cannot overflow the due time.
    const auto interval = std::chrono::milliseconds(std::clamp<abi::TimerInterval>(milliseconds, 1, 86'400'000));
    timers_.push_back({com::Ptr<abi::ITimerHandler>::share(handler), interval, Clock::now() + interval});
    return abi::kResultOk;
  });
}

abi::tresult PlugFrame::unregisterTimer(abi::ITimerHandler* handler) {
  if (!handler) return abi::kInvalidArgument;
  bool found = false;
  for (auto& timer : timers_) {
    if (timer.alive && timer.handler.get() == handler) {
      timer.alive = false;
      found = true;
    }
  }
  sweep();
  return found ? abi::kResultOk : abi::kResultFalse;
}

void PlugFrame::set_window(std::optional<engine::plugin::WindowHandle> window) {
  window_ = window;
  // Removed before being added, so setting a window twice does not list the frame twice; an empty
  // window just removes it.
  forget(this);
  if (window_) PUMPED.push_back(this);
}

void PlugFrame::run_timers() {
  const auto now = Clock::now();
  // Timers registered by a callback wait for the next pump.
  const std::size_t count = timers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (!timers_[i].alive || timers_[i].due > now) continue;
    // Counted from now, not from the old due time, so a late pump makes one call: due at 100 with
    // interval 10, pumped at 135, it is next due at 145. It is set before the callback, which may
    // grow timers_ and move its entries.
    timers_[i].due = now + timers_[i].interval;
    abi::ITimerHandler* handler = timers_[i].handler.get();
    handler->onTimer();
  }
}

void PlugFrame::run_watches() {
#ifdef _WIN32
  // Views on Windows run on their windows' messages: nothing to poll.
  return;
#else
  std::vector<pollfd> fds;
  // poll ignores negative descriptors, so a dead watch keeps its place and fds[i] still matches
  // watches_[i].
  for (const auto& watch : watches_) fds.push_back({watch.alive ? watch.fd : -1, POLLIN, 0});
  // A timeout of 0 only checks what is ready now, so the control thread does not wait here.
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // alive is checked again because an earlier callback in this loop may have unregistered the
    // watch. Watches added meanwhile lie past fds.size() and wait for the next pump.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || !watches_[i].alive) continue;
    abi::IEventHandler* handler = watches_[i].handler.get();
    handler->onFDIsSet(watches_[i].fd);
  }
#endif
}

void PlugFrame::pump() {
  // A counter, not a flag, so when a callback pumps again, only the outermost pump lets sweep
  // erase entries.
  ++pumping_;
  run_timers();
  run_watches();
  --pumping_;
  sweep();
}

void PlugFrame::sweep() {
  // Entries go only when no callback of theirs is running: their references are released after it returned.
  if (pumping_ > 0) return;
  std::erase_if(timers_, [](const Timer& t) { return !t.alive; });
  std::erase_if(watches_, [](const Watch& w) { return !w.alive; });
}

void PlugFrame::clear_run_loop() {
  // Marking instead of clearing the vectors lets this be called from a callback while the loops
  // still index them.
  for (auto& timer : timers_) timer.alive = false;
  for (auto& watch : watches_) watch.alive = false;
  sweep();
}

std::size_t PlugFrame::registrations() const {
  // Dead entries can linger until the pump ends, so the vector sizes would count too many.
  const auto alive_timers = std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.alive; });
  const auto alive_watches = std::count_if(watches_.begin(), watches_.end(), [](const Watch& w) { return w.alive; });
  return static_cast<std::size_t>(alive_timers + alive_watches);
}

void pump_run_loops() {
  // A frame may leave the list while it is pumped; walk by index.
  for (std::size_t i = 0; i < PUMPED.size(); ++i) {
    PlugFrame* frame = PUMPED[i];
    // Held across the pump, since a callback may drop the last other reference to the frame.
    frame->addRef();
    frame->pump();
    frame->release();
  }
}

}  // namespace vst3host::instance
