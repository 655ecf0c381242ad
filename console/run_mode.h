#pragma once
// Console run mode: plays a project, reads line commands on a reader thread, keeps the session's housekeeping
// going and draws a status line on a terminal.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/wakeup.h"

namespace kelvane::run {

// What the status line shows.
struct StatusValues {
  std::uint64_t sent = 0;
  std::uint32_t channels = 0;
  std::uint32_t held_notes = 0;
  bool running = false;
  double tempo = 0.0;
  bool clock_tempo = false;
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  std::uint32_t dsp_load = 0;
  std::uint32_t dsp_load_peak = 0;
  std::uint64_t xruns = 0;
  std::uint64_t overloads = 0;
  std::uint64_t dropped = 0;
  std::uint64_t overflows = 0;
  // The MIDI file being played, when a player exists.
  std::optional<std::string> playing;
};

// The status line's text, without the carriage return.
std::string status_line(const StatusValues& values);

// The line channel from the standard-input reader to the run loop: unbounded, first in first out.
struct LineQueue {
  std::mutex mutex;
  std::deque<std::string> lines;
  bool receiver_gone = false;
  // Rung after every line sent (null: none).
  platform::Wakeup* wakeup = nullptr;
};

class LineSender {
 public:
  explicit LineSender(std::shared_ptr<LineQueue> queue) : queue_(std::move(queue)) {}
  // False when the receiving end is gone.
  bool send(std::string line);

 private:
  std::shared_ptr<LineQueue> queue_;
};

class LineReceiver {
 public:
  explicit LineReceiver(std::shared_ptr<LineQueue> queue) : queue_(std::move(queue)) {}
  LineReceiver(LineReceiver&&) noexcept = default;
  LineReceiver& operator=(LineReceiver&&) noexcept = default;
  ~LineReceiver();
  // Every line waiting now, oldest first; never waits.
  std::vector<std::string> take_all();

 private:
  std::shared_ptr<LineQueue> queue_;
};

struct LineChannel {
  LineSender sender;
  LineReceiver receiver;
};
// A new channel; `wakeup` (which outlives it) is rung after every line sent.
LineChannel line_channel(platform::Wakeup* wakeup = nullptr);

// The reader's work: reads lines (with their terminators) from the descriptor and sends them until the input
// ends, fails or the receiver is gone. A line that is not valid UTF-8 is refused with a message and reading
// goes on.
void read_lines(int fd, LineSender sender);

// Starts the "stdin" reader thread over standard input and answers the receiving end; every line rings `wakeup`.
LineReceiver spawn_stdin_reader(platform::Wakeup* wakeup);

class Session;
struct EngineRequest;
struct StartedEngine;

// Whether the status line is drawn: standard output is a terminal.
bool status_on_console();

// The status line's values now, taking the master peaks and the DSP load peak.
StatusValues take_status(Session& session);

// How long run mode's loop sleeps between passes: `quick` while the self-test runs or a plug-in editor is open in
// one of our windows (pumped and idled every pass), else `idle`. A ring of MAIN_WAKEUP (Ctrl+C, a line typed, a
// scene requested) ends the sleep at once.
struct Pace {
  std::chrono::milliseconds quick{10};
  std::chrono::milliseconds idle{100};
};

// Runs an open session until Ctrl+C, a quit line or the end of the self-test: prints the help text (or makes the
// self-test), passes the lines that arrive, ticks on every pass, draws the status line on a terminal; then closes
// the session (saving unless it ran the self-test), raises SHUTDOWN_FAILED when the result is a failure, and
// raises SHUTDOWN_DONE. The result is the self-test's verdict, else the final save's.
common::Status run_session(std::unique_ptr<Session> session, bool selftest, LineReceiver lines, Pace pace = {});

// The console run mode: the project at `config` (the default project without one), read once, with or without
// the self-test, on the engine that `start_engine` starts.
common::Status run(const std::optional<std::filesystem::path>& config, bool selftest,
                   const std::function<common::Result<StartedEngine>(EngineRequest)>& start_engine);

}  // namespace kelvane::run
