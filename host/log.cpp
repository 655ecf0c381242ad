/*
 * Shows messages to the player, keeps the newest of them in memory, and turns log events into
 * formatted lines for the daily files. An event enters through log_text, which takes a snapshot of
 * the installed logging state, applies the filter and passes the text to a sink that formats it on
 * the calling thread and queues it for the LogWriter. init_logging installs that state under
 * logging_mutex; releasing the returned guard uninstalls it and then drains the queue. The message
 * log works without init_logging.
 */
#include "host/log.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "host/log_writer.h"
#include "platform/console_io.h"
#include "platform/log_sink.h"

namespace kelvane::run {
namespace {

// Message log

struct MessageLog {
  std::mutex mutex;
  std::deque<std::string> entries;
};

MessageLog& message_log() {
  static MessageLog log;
  return log;
}

void print(std::string_view message) {
  static std::mutex printing;  // one message at a time across threads
  std::lock_guard lock(printing);
  // Blank the status line that run mode writes without a line feed.
  if (platform::stdout_is_terminal()) fmt::print(stdout, "\r{:<140}\r", "");
  fmt::print(stdout, "{}\n", message);
  std::fflush(stdout);
}

void remember(std::string message) {
  auto& log = message_log();
  std::lock_guard lock(log.mutex);
  // Added before trimming, so the newest message always stays: the 201st pushes out the oldest.
  log.entries.push_back(std::move(message));
  while (log.entries.size() > MESSAGES_KEPT) log.entries.pop_front();
}

// Log lines

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// The level in five columns: "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text = "ERROR";
    switch (msg.level) {
      case spdlog::level::trace: text = "TRACE"; break;
      case spdlog::level::debug: text = "DEBUG"; break;
      case spdlog::level::info: text = " INFO"; break;
      case spdlog::level::warn: text = " WARN"; break;
      // Error events, and any level not named above, keep the initial "ERROR".
      default: break;
    }
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// Formats each line on the emitting thread and queues it for the writer.
class QueueSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit QueueSink(std::shared_ptr<LogWriter> writer) : writer_(std::move(writer)) {
    // The "\n" ends each formatted line, so the writer can join queued lines as they are. UTC
    // matches the literal "Z" in the pattern and the UTC dates in the file names.
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
    // The flag has to be added before set_pattern, which compiles the pattern with the flags known
    // at that moment.
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
    set_formatter(std::move(formatter));
  }

 protected:
  // base_sink::log holds its mutex during this call, so one thread at a time uses formatter_ and
  // lines are queued in the order they were formatted.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    writer_->push(fmt::to_string(line));  // a full queue drops the line
  }
  // Nothing is buffered here; DailyLogFile flushes after each write.
  void flush_() override {}

 private:
  std::shared_ptr<LogWriter> writer_;
};

struct Logging {
  LogFilter filter;
  LogClock clock;
  std::shared_ptr<LogWriter> writer;
  std::shared_ptr<QueueSink> sink;
};

std::mutex logging_mutex;
std::shared_ptr<const Logging> installed;

// Copies the pointer under the lock, so filtering and formatting run without it. A snapshot keeps
// the filter, clock and sink alive even when the guard is released meanwhile.
std::shared_ptr<const Logging> current_logging() {
  std::lock_guard lock(logging_mutex);
  return installed;
}

}  // namespace

void say(std::string message) {
  // Printing comes first because the next call moves the string away.
  print(message);
  remember(std::move(message));
}

void say(std::string_view message) {
  print(message);
  remember(std::string(message));
}

void say(const char* message) { say(std::string_view(message)); }

std::vector<std::string> messages() {
  auto& log = message_log();
  std::lock_guard lock(log.mutex);
  return {log.entries.begin(), log.entries.end()};
}

std::optional<LogGuard> init_logging(const std::filesystem::path& project_folder, std::string_view level) {
  return init_logging(project_folder, level, [] { return std::chrono::system_clock::now(); });
}

std::optional<LogGuard> init_logging(const std::filesystem::path& project_folder, std::string_view level,
                                     LogClock clock) {
  // Held from the check to the installation, so two concurrent calls cannot both install. Code run
  // under it must not log, because log_text takes the same mutex.
  std::lock_guard lock(logging_mutex);
  if (installed) return std::nullopt;

  const auto folder = project_folder / "logs";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // The clock is copied here, as it is moved into the logging state below; lines and file names
  // are thus dated by the same source.
  auto file = DailyLogFile::open(folder, clock);
  if (!file.ok()) return std::nullopt;

  auto writer = std::make_shared<LogWriter>(std::move(file).value());
  // The platform layer's events go to the same files while logging is on.
  platform::set_log_sink([](std::string_view target, std::string_view text) { log_text(Level::Info, target, text); });
  installed = std::make_shared<const Logging>(
      Logging{LogFilter::parse_or_info(level), std::move(clock), writer, std::make_shared<QueueSink>(writer)});
  return LogGuard(std::move(writer));
}

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  // Without this check a self-move would release the guard's own writer and stop logging.
  if (this != &other) {
    release();
    writer_ = std::move(other.writer_);
  }
  return *this;
}

LogGuard::~LogGuard() { release(); }

void LogGuard::release() {
  // A moved-from guard holds no writer, so destroying it leaves logging on.
  if (!writer_) return;
  {
    // Uninstalled before finishing, so new events stop at the filter check. The lock is dropped
    // before the wait, which would otherwise hold up every logging thread for as long as a second.
    std::lock_guard lock(logging_mutex);
    if (installed && installed->writer == writer_) installed.reset();
  }
  writer_->finish(std::chrono::seconds(1));
  writer_.reset();
}

bool log_enabled(Level level, std::string_view target) {
  const auto logging = current_logging();
  return logging && logging->filter.enabled(target, level);
}

void log_text(Level level, std::string_view target, std::string_view text) {
  const auto logging = current_logging();
  // Checked again although log_event has asked log_enabled: logging may have been released in
  // between, and the platform sink calls this function directly.
  if (!logging || !logging->filter.enabled(target, level)) return;
  // The message only views target and text, which suffices because the sink formats it before log
  // returns.
  const spdlog::details::log_msg msg(logging->clock(), spdlog::source_loc{}, {target.data(), target.size()},
                                     spdlog_level(level), {text.data(), text.size()});
  // Calling the sink without a spdlog logger leaves LogFilter as the only level check.
  logging->sink->log(msg);
}

}  // namespace kelvane::run
