/*
 * Searches folders for plug-ins, has scan::scan probe them and prints a table with totals.
 * Progress goes to stderr and the table to stdout, so redirected results hold no progress lines.
 * The table is gathered in one string and printed after the scan has ended. The stop flag is
 * shared by the console control and the scan, which is how an interrupt reaches the running probe.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/commands.h"
#include "common/text.h"
#include "console/scan.h"
#include "platform/console_control.h"
#include "vst2host/arch.h"

namespace kelvane {

namespace {

namespace fs = std::filesystem;
using common::text::cell;
using common::text::pad_left;
using common::text::pad_right;

// Any other word, an empty one included, shows as a question mark.
const char* kind_text(const std::string& kind) {
  if (kind == "effect") return "эффект";
  if (kind == "instrument") return "инструмент";
  return "?";
}

// The header goes through this function too, which keeps its columns in line with the rows. The
// path comes last because it is neither padded nor cut.
std::string row(std::string_view format, std::string_view arch, std::string_view kind, std::string_view name,
                std::string_view vendor, std::string_view outputs, std::string_view latency, std::string_view path) {
  return fmt::format("{} {} {} {} {} {} {}  {}\n", pad_right(format, 5), pad_right(arch, 7), pad_right(kind, 11), cell(name, 32),
                     cell(vendor, 26), pad_left(outputs, 5), pad_left(latency, 6), path);
}

// Tests set a short probe time-out through KELVANE_SCAN_TIMEOUT (seconds).
std::chrono::seconds probe_timeout() {
  if (const char* text = std::getenv("KELVANE_SCAN_TIMEOUT")) {
    // strtol gives 0 for text that does not start with a number, so such a value falls back to 60
    // seconds, as zero and negative ones do.
    const long seconds = std::strtol(text, nullptr, 10);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return std::chrono::seconds(60);
}

}  // namespace

common::Status cmd_scan(Args args) {
  bool all = false;
  std::vector<fs::path> named;
  for (const auto& arg : args) {
    if (arg == "--all") {
      all = true;
    } else if (arg.rfind("--", 0) != 0) {
      named.emplace_back(arg);
    }
  }
  // Named folders replace the standard ones, and each is searched for both formats.
  const scan::Folders folders = named.empty() ? scan::default_dirs() : scan::Folders{named, named};
  for (const auto* list : {&folders.vst3, &folders.vst2}) {
    for (const auto& folder : *list) {
      // With an error code the test does not throw on a folder it cannot read; that folder is just
      // not printed.
      std::error_code error;
      if (fs::is_directory(folder, error)) fmt::print("Папка: {}\n", folder.string());
    }
  }
  std::fflush(stdout);

  // Ctrl+C or SIGTERM: the probe running now is killed with what it started, then the scan ends.
  static std::atomic<bool> stop{false}, shutdown_done{false}, shutdown_failed{false};
  KV_TRY(platform::start_console_control(stop, shutdown_done, shutdown_failed));
  scan::ScanOptions options;
  options.timeout = probe_timeout();
  options.stop = &stop;
  const auto progress = [](std::size_t number, std::size_t total, const fs::path& path) {
    fmt::print(stderr, "\r  проверка {}/{}: {}", number, total, cell(path.filename().string(), 70));
    std::fflush(stderr);
  };
  auto entries = scan::scan(folders, progress, options);
  // Set before the result is examined, so it is raised after a failed scan as well.
  shutdown_done = true;
  // Goes back to the start of the progress line and writes 90 spaces over it.
  fmt::print(stderr, "\r{:<90}\n", "");
  std::fflush(stderr);
  if (!entries) return std::move(entries).error();

  std::string out = row("форм.", "разр.", "тип", "имя", "производитель", "вых.", "задерж", "путь");
  std::size_t shown = 0, loaded = 0, bits32 = 0, hidden = 0;
  for (const auto& e : *entries) {
    if (e.error.empty()) ++loaded;
    if (e.arch == "32-бит") ++bits32;
    // Files that are not plug-ins are counted but left out of the table unless --all is given; the
    // closing line then tells how many there were and how to see them.
    if (e.not_a_plugin && !all) {
      ++hidden;
      continue;
    }
    ++shown;
    out += row(e.format, e.arch, kind_text(e.kind), e.name, e.vendor, std::to_string(e.outputs),
               std::to_string(e.latency), e.path);
    if (!e.error.empty()) out += fmt::format("      └ {}\n", e.error);
  }
  const std::string suffix =
      hidden > 0 ? fmt::format("; не плагины (служебные {}): {}, показать: --all", vst2host::plugin::kPluginFileWord,
                               hidden)
                 : std::string{};
  out += fmt::format("\nПлагинов: {} (загрузились: {}, 32-битных: {}){}\n", shown, loaded, bits32, suffix);
  fmt::print("{}", out);
  std::fflush(stdout);
  return common::ok();
}

}  // namespace kelvane
