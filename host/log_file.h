#pragma once
// Daily log files "kelvane.YYYY-MM-DD.log" (UTC dates) in one folder; the newest 14 kept.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelvane::run {

using LogClock = std::function<std::chrono::system_clock::time_point()>;

// "kelvane.2025-03-14.log" for any instant of that UTC day.
std::string log_file_name(std::chrono::system_clock::time_point when);

class DailyLogFile {
 public:
  static constexpr std::size_t KEEP = 14;

  // Opens today's file in the folder for appending (creating it) and deletes the oldest files beyond KEEP.
  static common::Result<DailyLogFile> open(std::filesystem::path folder, LogClock clock);

  // Appends the text to the file of the clock's current day, beginning a new file when the day has changed, and
  // flushes it. When a new file cannot be opened the text goes to the current one.
  void write(std::string_view text);

  // The file written to now.
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  DailyLogFile(std::filesystem::path folder, LogClock clock) : folder_(std::move(folder)), clock_(std::move(clock)) {}
  common::Status begin(const std::string& name);
  void prune() const;

  std::filesystem::path folder_;
  LogClock clock_;
  std::string name_;
  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace kelvane::run
