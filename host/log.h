#pragma once
// Messages for the player (say, messages) and log events for the daily log files (init_logging, log_event).

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "host/log_file.h"
#include "host/log_filter.h"

namespace kelvane::run {

class LogWriter;

// The message log keeps this many of the newest messages.
inline constexpr std::size_t MESSAGES_KEPT = 200;

// Prints the message on standard output (first blanking a status line when that is a console) and keeps it in the
// message log. Any thread.
void say(std::string message);
void say(std::string_view message);
void say(const char* message);

// A copy of the message log, oldest first. Any thread.
std::vector<std::string> messages();

// Keeps the log files written; releasing it stops them, waiting at most 1 s for queued lines.
class LogGuard {
 public:
  LogGuard(LogGuard&& other) noexcept = default;
  LogGuard& operator=(LogGuard&& other) noexcept;
  ~LogGuard();

 private:
  friend std::optional<LogGuard> init_logging(const std::filesystem::path&, std::string_view, LogClock);
  explicit LogGuard(std::shared_ptr<LogWriter> writer) : writer_(std::move(writer)) {}
  void release();

  std::shared_ptr<LogWriter> writer_;
};

// Writes log events at the level filter (a bad filter means "info") to daily files in "logs" inside the project
// folder, through a background writer. None when the files cannot be set up (logging then stays off) or logging
// is already on. The clock dates the lines and the files.
std::optional<LogGuard> init_logging(const std::filesystem::path& project_folder, std::string_view level);
std::optional<LogGuard> init_logging(const std::filesystem::path& project_folder, std::string_view level,
                                     LogClock clock);

// A named field of a log event, written as name=value.
template <typename T>
struct LogField {
  std::string_view name;
  const T& value;
};
template <typename T>
LogField<T> field(std::string_view name, const T& value) {
  return {name, value};
}

// Whether an event of that level and target would be written now.
bool log_enabled(Level level, std::string_view target);
// Hands one event, message and fields already joined, to the writer; never waits for the disk.
void log_text(Level level, std::string_view target, std::string_view text);

// The target of the host's own events.
inline constexpr std::string_view kRunTarget = "kelvane::run";

// Logs an event: target is the module path of the code ("kelvane::run"), the message English.
template <typename... T>
void log_event(Level level, std::string_view target, std::string_view message, const LogField<T>&... fields) {
  if (!log_enabled(level, target)) return;
  std::string text(message);
  (fmt::format_to(std::back_inserter(text), " {}={}", fields.name, fields.value), ...);
  log_text(level, target, text);
}

}  // namespace kelvane::run
