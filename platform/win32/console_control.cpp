#include "platform/console_control.h"

#include <cstdint>
#include <cstdio>
#include <thread>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

// The flags the handler raises and reads; set once, before the handler is installed.
std::atomic<bool>* g_ctrl_c = nullptr;
const std::atomic<bool>* g_shutdown_done = nullptr;
Wakeup* g_wakeup = nullptr;
// When the console began to close, in steady-clock ticks; 0 while it has not.
std::atomic<std::int64_t> closing_since{0};

// Runs on a thread the system starts for the event. Every event is handled here; after a close event returns,
// the system ends the process.
BOOL WINAPI ctrl_handler(DWORD event) {
  if (handle_console_signal(static_cast<int>(event), *g_ctrl_c, *g_shutdown_done, g_wakeup)) std::fflush(nullptr);
  return TRUE;
}

}  // namespace

// Windows delivers console events to a handler thread of their own: nothing to block.
void block_console_signals() {}

bool handle_console_signal(int event, std::atomic<bool>& ctrl_c, const std::atomic<bool>& shutdown_done,
                           Wakeup* wakeup) {
  ctrl_c.exchange(true);
  if (wakeup != nullptr) wakeup->ring();
  if (static_cast<DWORD>(event) != CTRL_CLOSE_EVENT) return false;
  std::int64_t none = 0;
  closing_since.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
  for (int step = 0; step < kShutdownSteps && !shutdown_done.load(); ++step) std::this_thread::sleep_for(kShutdownStep);
  return true;
}

std::optional<std::chrono::steady_clock::time_point> console_closing_since() {
  const std::int64_t ticks = closing_since.load();
  if (ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

void hide_own_console() {
  HWND console = GetConsoleWindow();
  if (console == nullptr) return;
  // Only this process is attached: the console was made for it.
  DWORD processes[2] = {};
  if (GetConsoleProcessList(processes, 2) == 1) ShowWindow(console, SW_HIDE);
}

common::Status start_console_control(std::atomic<bool>& ctrl_c, std::atomic<bool>& shutdown_done,
                                     std::atomic<bool>& /*shutdown_failed*/, Wakeup* wakeup) {
  if (g_ctrl_c != nullptr) return common::ok();
  g_ctrl_c = &ctrl_c;
  g_shutdown_done = &shutdown_done;
  g_wakeup = wakeup;
  if (!SetConsoleCtrlHandler(ctrl_handler, TRUE)) {
    g_ctrl_c = nullptr;
    return win32::last_error("SetConsoleCtrlHandler");
  }
  return common::ok();
}

}  // namespace platform
