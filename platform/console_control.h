#pragma once
// Console control: Ctrl+C, terminal hang-up and termination requests, handled on a thread of their own.

#include <atomic>
#include <chrono>
#include <optional>

#include "common/result.h"
#include "platform/wakeup.h"

namespace platform {

// How long a closing console waits for the session to be closed, and how often it looks.
inline constexpr std::chrono::milliseconds kShutdownStep{10};
inline constexpr int kShutdownSteps = 450;

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and in every thread it starts afterwards. Calling it
// before other threads start spares them the signals altogether.
void block_console_signals();

// What one console signal does: raises ctrl_c and rings `wakeup` (when given); for SIGTERM and SIGHUP (the console going away) it first notes
// when the console began to close, then waits, in steps of kShutdownStep and at most kShutdownSteps of them, until
// shutdown_done is set. Returns true when the process should now end.
bool handle_console_signal(int signal, std::atomic<bool>& ctrl_c, const std::atomic<bool>& shutdown_done,
                           Wakeup* wakeup = nullptr);

// When the console began to close (SIGTERM or SIGHUP), if it has: from then on the process has at most
// kShutdownSteps × kShutdownStep left.
std::optional<std::chrono::steady_clock::time_point> console_closing_since();

// Blocks the console signals (see block_console_signals) and starts the thread that takes them with sigwait and
// handles them as above, ending the process after SIGTERM or SIGHUP: with exit code 0 when the session was closed,
// 1 when shutdown_failed was raised before shutdown_done (closing failed, as a final save can), and 128 + signal
// when the session never reported closed. Threads started
// earlier may still receive them; a handler only passes those on to the signal thread, nothing waits in it.
// Only the first call per process starts the thread; the flags and the wake-up call live for the process.
common::Status start_console_control(std::atomic<bool>& ctrl_c, std::atomic<bool>& shutdown_done,
                                     std::atomic<bool>& shutdown_failed, Wakeup* wakeup = nullptr);

// Hides the console window the system made for this program alone (Windows, when started from Explorer); a console
// the program shares with the one that started it stays. Linux gives a program no console of its own.
void hide_own_console();

}  // namespace platform
