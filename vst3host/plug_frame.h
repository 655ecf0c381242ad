#pragma once
// The host's frame around a plug-in's editor view: it sizes the window the view lives in, and it is the run loop
// that Linux views register their timers and descriptor handlers with. The editor pump runs them on the control
// thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/plugin.h"
#include "vst3host/abi.h"
#include "vst3host/com.h"

namespace vst3host::instance {

class PlugFrame final : public com::Object<abi::IPlugFrame, abi::IRunLoop> {
 public:
  // Gives a window a client area of the size (at least 50 × 30).
  using WindowSizer = void (*)(engine::plugin::WindowHandle window, engine::plugin::Size size);
  explicit PlugFrame(WindowSizer sizer) : sizer_(sizer) {}
  ~PlugFrame() override;

  abi::tresult resizeView(abi::IPlugView* view, abi::ViewRect* new_size) override;

  abi::tresult registerEventHandler(abi::IEventHandler* handler, abi::FileDescriptor fd) override;
  abi::tresult unregisterEventHandler(abi::IEventHandler* handler) override;
  abi::tresult registerTimer(abi::ITimerHandler* handler, abi::TimerInterval milliseconds) override;
  abi::tresult unregisterTimer(abi::ITimerHandler* handler) override;

  // The window that holds the view; none while no editor is open. A frame with a window is pumped.
  void set_window(std::optional<engine::plugin::WindowHandle> window);
  std::optional<engine::plugin::WindowHandle> window() const { return window_; }

  // Calls the due timers, then the handlers whose descriptors are readable, once each.
  void pump();
  // Forgets every timer and handler: none is called again.
  void clear_run_loop();
  std::size_t registrations() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    com::Ptr<abi::ITimerHandler> handler;
    Clock::duration interval;
    Clock::time_point due;
    bool alive = true;
  };
  struct Watch {
    com::Ptr<abi::IEventHandler> handler;
    abi::FileDescriptor fd;
    bool alive = true;
  };
  void run_timers();
  void run_watches();
  void sweep();

  WindowSizer sizer_;
  std::optional<engine::plugin::WindowHandle> window_;
  std::vector<Timer> timers_;
  std::vector<Watch> watches_;
  int pumping_ = 0;
  bool resizing_ = false;
};

// Pumps every frame of this thread that holds an editor window. The editor pump calls it every 10 ms.
void pump_run_loops();

}  // namespace vst3host::instance
