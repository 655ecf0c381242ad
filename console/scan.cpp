/*
 * Gathers candidates from the VST3 folders, then the VST2 folders, and turns each into one Entry,
 * one at a time and in order. A ".so" first has its machine kind read in this process; what
 * passes, and every other candidate, goes to a child running `scan-one`, whose piped output is
 * read back as a record. A crash, a timeout or a failed start becomes an entry with an error, so
 * the scan goes on to the next candidate, while a raised stop flag ends it.
 */
#include "console/scan.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "console/scan_probe.h"
#include "platform/child_process.h"
#include "platform/paths.h"
#include "vst2host/arch.h"
#include "vst2host/bridge/load.h"

namespace kelvane::scan {

namespace fs = std::filesystem;

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(30);
// What is kept of a probe's output: its record is at the end.
constexpr std::size_t kOutputKept = 1 << 20;

bool has_extension(const fs::path& path, std::string_view extension) {
  return common::text::equals_ascii_case_insensitive(extension_of(path.string()), extension);
}

Entry own_entry(const fs::path& path) {
  Entry entry;
  entry.path = path.string();
  return entry;
}

Entry failed(const fs::path& path, std::string error) {
  Entry entry = own_entry(path);
  entry.error = std::move(error);
  return entry;
}

// An entry made without a child for a ".so" of no loadable machine kind; none when it is to be probed.
std::optional<Entry> check_machine(const fs::path& path) {
  const auto arch = vst2host::plugin::pe_arch(path);
  if (!arch) {
    Entry entry = failed(path, arch.error().chain());
    entry.not_a_plugin = true;
    return entry;
  }
  if (arch->kind == vst2host::plugin::Arch::X64 || arch->kind == vst2host::plugin::Arch::X86) return std::nullopt;
  // The machine kind is known but cannot be loaded, so `not_a_plugin` stays false, and the file's
  // stem serves as the name because nothing was loaded that could give one.
  Entry entry = failed(path, "эта архитектура не поддерживается");
  entry.format = "VST2";
  entry.arch = arch->kind == vst2host::plugin::Arch::Arm64 ? "ARM64" : "?";
  entry.name = path.stem().string();
  return entry;
}

// Cuts from the front: 1048586 bytes lose their first 10.
void keep_tail(std::string& output) {
  if (output.size() > kOutputKept) output.erase(0, output.size() - kOutputKept);
}

// Reads what the pipe holds now; closes it at its end.
common::Status drain(platform::Pipe& pipe, std::string& output, std::chrono::milliseconds wait) {
  char buffer[65536];
  // Only the first round may wait. After a read the wait is zero, so the loop goes on just while
  // more data is already there.
  while (pipe.is_open() && KV_TRY(pipe.wait_readable(wait))) {
    const std::size_t n = KV_TRY(pipe.read(buffer));
    if (n == 0) {
      pipe.close();
      break;
    }
    output.append(buffer, n);
    keep_tail(output);
    wait = std::chrono::milliseconds(0);
  }
  return common::ok();
}

Entry result_of(const fs::path& path, std::string_view output, int code) {
  // A record wins over the exit code, so a child that printed one and then crashed still counts as
  // probed. The cast shows a negative code as its 32-bit pattern: -1 prints as 0xffffffff.
  if (auto entry = last_entry(common::text::from_utf8_lossy(output))) return std::move(*entry);
  return failed(path, fmt::format("плагин уронил процесс проверки (код 0x{:x})", static_cast<std::uint32_t>(code)));
}

struct Stopped {};

// Runs `scan-one PATH` in a process group of its own, reading its output while it runs.
common::Result<Entry> probe_in_child(const fs::path& program, const fs::path& path, const ScanOptions& options) {
  platform::ChildOptions child_options;
  child_options.output = platform::Stream::Pipe;
  child_options.error = platform::Stream::Discard;
  child_options.own_process_group = true;
  auto started = platform::ChildProcess::spawn(program, {"scan-one", path.string()}, child_options);
  if (!started) return failed(path, "не удалось запустить проверку: " + started.error().chain());
  auto& child = *started;
  // A probe stopped while its bridge still started leaves the names of the bridge's shared objects: they go with it.
  struct NamesGoWithTheProbe {
    pid_t pid;
    ~NamesGoWithTheProbe() { vst2host::bridge::remove_names_left_by(static_cast<std::uint64_t>(pid)); }
  } names_go{child.pid()};
  const auto start = std::chrono::steady_clock::now();
  std::string output;
  for (;;) {
    // The end is looked for before the stop flag and the time limit, so a probe that finished
    // during the last pause still delivers its record.
    auto ended = child.try_wait();
    if (!ended) {
      (void)child.kill();
      (void)child.wait();
      return failed(path, ended.error().chain());
    }
    // The child may have written after the last read, so the rest of the pipe is taken before the
    // record is searched for.
    if (*ended) {
      (void)drain(child.output(), output, std::chrono::milliseconds(0));
      return result_of(path, output, **ended);
    }
    if (options.stop && options.stop->load()) {
      (void)child.kill();
      (void)child.wait();
      return common::Error("проверка прервана");
    }
    if (std::chrono::steady_clock::now() - start > options.timeout) {
      (void)child.kill();
      (void)child.wait();
      return failed(path, fmt::format("плагин не ответил за {} с", options.timeout.count()));
    }
    // Waiting for output doubles as the pause between rounds, at most 30 ms. Once the pipe is
    // closed, the wait moves to the child, or the loop would spin. Reading all along also keeps a
    // talkative child from blocking on a full pipe.
    if (child.output().is_open()) {
      if (auto read = drain(child.output(), output, kPollStep); !read) child.output().close();
    } else {
      (void)child.wait_for(kPollStep);
    }
  }
}

}  // namespace

common::Result<std::vector<Entry>> scan(const Folders& folders, const Progress& progress, const ScanOptions& options) {
  const fs::path program = platform::executable_path();
  if (program.empty()) return common::Error("не удалось найти путь к программе");
  std::vector<fs::path> candidates;
  for (const auto& folder : folders.vst3) walk(folder, 0, true, candidates);
  for (const auto& folder : folders.vst2) walk(folder, 0, false, candidates);
  // Only equal neighbours collapse: A, A, B becomes A, B, and the walk's order is kept.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::vector<Entry> entries;
  entries.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& path = candidates[i];
    if (progress) progress(i + 1, candidates.size(), path);
    if (has_extension(path, "so")) {
      if (auto entry = check_machine(path)) {
        entries.push_back(std::move(*entry));
        continue;
      }
    }
    // A plug-in's own failure comes back as an entry, so the error passed on here is the stop, and
    // the entries gathered so far are dropped with it.
    entries.push_back(KV_TRY(probe_in_child(program, path, options)));
  }
  return entries;
}

}  // namespace kelvane::scan
