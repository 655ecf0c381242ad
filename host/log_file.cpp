/*
 * Appends text to a file named after the clock's current UTC day and deletes old files with names
 * of the same form. Opening and the first write of a new day both go through begin, which changes
 * files and then prunes. There is no locking, so calls on one object must not overlap.
 */
#include "host/log_file.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"

namespace kelvane::run {
namespace {

constexpr std::string_view PREFIX = "kelvane.";
constexpr std::string_view SUFFIX = ".log";

// "kelvane." + "YYYY-MM-DD" + ".log"
bool is_log_file_name(std::string_view name) {
  // The length, 8 + 10 + 4 = 22 characters, is checked first, which keeps the indexes below in
  // range.
  if (name.size() != PREFIX.size() + 10 + SUFFIX.size() || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) {
    return false;
  }
  const auto date = name.substr(PREFIX.size(), 10);
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
  }
  return true;
}

}  // namespace

std::string log_file_name(std::chrono::system_clock::time_point when) {
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(when)};
  return fmt::format("{}{:04}-{:02}-{:02}{}", PREFIX, static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), SUFFIX);
}

common::Result<DailyLogFile> DailyLogFile::open(std::filesystem::path folder, LogClock clock) {
  DailyLogFile file(std::move(folder), std::move(clock));
  KV_TRY(file.begin(log_file_name(file.clock_())));
  return file;
}

common::Status DailyLogFile::begin(const std::string& name) {
  auto path = folder_ / name;
  // A failure returns before any member changes, so write goes on with the old file and tries the
  // new name again next time.
  auto file = KV_TRY_CTX(platform::open_for_append(path), fmt::format("не удалось открыть {}", path.string()));
  file_.reset(file);
  name_ = name;
  path_ = std::move(path);
  prune();
  return common::ok();
}

void DailyLogFile::prune() const {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().string();
    if (is_log_file_name(name)) names.push_back(std::move(name));
  }
  // Dates sort as text; the file just begun stays even when files of later dates exist.
  std::sort(names.begin(), names.end());
  // The current file is left out of the candidates, hence the KEEP - 1 below.
  std::erase(names, name_);
  // With 16 other files, i + 13 < 16 holds for 0, 1 and 2: three go, 13 stay beside the current
  // one. Adding on the left avoids an unsigned wrap when there are few files.
  for (std::size_t i = 0; i + KEEP - 1 < names.size(); ++i) {
    std::filesystem::remove(folder_ / names[i], error);  // a file that cannot go stays
  }
}

void DailyLogFile::write(std::string_view text) {
  const auto name = log_file_name(clock_());
  if (name != name_) (void)begin(name);
  std::fwrite(text.data(), 1, text.size(), file_.get());
  std::fflush(file_.get());
}

}  // namespace kelvane::run
