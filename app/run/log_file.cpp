/*
 * Appends log text to one file per UTC day and limits how many such files the folder keeps. open
 * begins the first file; write compares the name for the present day with the current one and
 * calls begin when it differs; begin prunes once it has switched.
 */
#include "app/run/log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fmt/format.h>

namespace kelvane::run {
namespace {

constexpr std::string_view PREFIX = "kelvane.";
constexpr std::string_view SUFFIX = ".log";

// "kelvane." + "YYYY-MM-DD" + ".log"
bool is_log_file_name(std::string_view name) {
  if (name.size() != PREFIX.size() + 10 + SUFFIX.size() || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) {
    return false;
  }
  const auto date = name.substr(PREFIX.size(), 10);
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    // Tests digits, not the calendar: 2024-99-99 passes.
    if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
  }
  return true;
}

}  // namespace

std::string log_file_name(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0. Zero padding makes text order equal date order,
  // which prune relies on.
  return fmt::format("{}{:04}-{:02}-{:02}{}", PREFIX, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, SUFFIX);
}

common::Result<DailyLogFile> DailyLogFile::open(std::filesystem::path folder, LogClock clock) {
  DailyLogFile file(std::move(folder), std::move(clock));
  KV_TRY(file.begin(log_file_name(file.clock_())));
  return file;
}

common::Status DailyLogFile::begin(const std::string& name) {
  auto path = folder_ / name;
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) {
    return common::Error::format("не удалось открыть {}: {}", path.string(), std::strerror(errno));
  }
  // The members change only after the open succeeded, so a failure leaves the previous file in
  // use.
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
  std::erase(names, name_);
  // name_ is out of the list, so KEEP - 1 others may stay. Were KEEP 7 with 9 others, i would run
  // from 0 to 2 and the three oldest would go.
  for (std::size_t i = 0; i + KEEP - 1 < names.size(); ++i) {
    std::filesystem::remove(folder_ / names[i], error);  // a file that cannot go stays
  }
}

void DailyLogFile::write(std::string_view text) {
  const auto name = log_file_name(clock_());
  // If the switch fails, name_ keeps its old value: the text goes to the previous file and the
  // next write tries again.
  if (name != name_) (void)begin(name);
  std::fwrite(text.data(), 1, text.size(), file_.get());
  std::fflush(file_.get());
}

}  // namespace kelvane::run
