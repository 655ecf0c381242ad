// File dialogs through zenity, started as a child program from an argument vector.

#include "platform/file_dialog.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/child_process.h"

namespace platform {
namespace {

std::string upper(std::string text) {
  // std::toupper is undefined for negative values, so a byte above 127 has to arrive as unsigned
  // char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "Проект Kelvane | *.json *.JSON"
std::string filter_argument(const FileFilter& filter) {
  std::string patterns;
  for (const auto& extension : filter.extensions) {
    for (const auto& form : {lower(extension), upper(extension)}) {
      const std::string pattern = "*." + form;
      // The first test finds an earlier pattern by the space after it, the second finds the last
      // one, which has no space yet. So "json" gives "*.json *.JSON", while an extension without
      // letters, such as "7", gives "*.7" once.
      if (patterns.find(pattern + " ") != std::string::npos || patterns.ends_with(pattern)) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += pattern;
    }
  }
  return fmt::format("--file-filter={} | {}", filter.name, patterns);
}

// Holds the one interrupt that set_dialog_interrupt stores and read_answer polls. It starts empty,
// and then a dialog runs until zenity closes its streams.
std::function<bool()>& dialog_interrupt() {
  static std::function<bool()> interrupt;
  return interrupt;
}

// Reads both of zenity's streams until it closes them; false when the interrupt ended the dialog first.
common::Result<bool> read_answer(ChildProcess& child, std::string& chosen, std::string& errors) {
  using namespace std::chrono_literals;
  char buffer[4096];
  // Appends at most one buffer from the pipe, or nothing when no data comes within the wait. A
  // read of 0 bytes is the end of the stream: closing the pipe here is what lets the loop below
  // finish.
  const auto take = [&](Pipe& pipe, std::string& into, std::chrono::milliseconds wait) -> common::Status {
    if (!pipe.is_open() || !KV_TRY(pipe.wait_readable(wait))) return common::ok();
    const std::size_t n = KV_TRY(pipe.read(buffer));
    if (n == 0) pipe.close();
    into.append(buffer, n);
    return common::ok();
  };
  while (child.output().is_open() || child.error().is_open()) {
    if (dialog_interrupt() && dialog_interrupt()()) return false;
    const bool output_open = child.output().is_open();
    KV_TRY(take(child.output(), chosen, 100ms));
    // Both pipes are drained in turn, since zenity would block on a full one. The wait happens
    // once per round: on the output while it is open, else on the errors. A quiet round thus lasts
    // about 100 ms, which is also how often the interrupt is asked, and the loop does not spin
    // after the output closes.
    KV_TRY(take(child.error(), errors, output_open ? 0ms : 100ms));
  }
  return true;
}

// A name stays a name: a separator in it would make the proposal a path.
std::string bare_name(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  // An argument of a child program ends at its first NUL, which would cut the name short.
  std::replace(name.begin(), name.end(), '\0', '_');
  return name;
}

}  // namespace

void set_dialog_interrupt(std::function<bool()> interrupt) { dialog_interrupt() = std::move(interrupt); }

// Builds the argument vector without quoting, as each option is one element. Saving "a/b.json" in
// folder "/home/u" gives "--filename=/home/u/a_b.json".
std::vector<std::string> file_dialog_arguments(const FileDialog& dialog) {
  std::vector<std::string> args{"--file-selection"};
  if (dialog.kind == FileDialog::Kind::Save) {
    args.emplace_back("--save");
    if (dialog.confirm_overwrite) args.emplace_back("--confirm-overwrite");
  }
  if (dialog.kind == FileDialog::Kind::Folder) args.emplace_back("--directory");
  if (!dialog.title.empty()) args.push_back("--title=" + dialog.title);
  // A folder ends in "/"; a name after it is proposed (save) or selected (open).
  std::string start;
  if (dialog.folder) {
    start = dialog.folder->string();
    if (!start.ends_with('/')) start += '/';
  }
  if (dialog.kind == FileDialog::Kind::Save) start += bare_name(dialog.file_name);
  if (!start.empty()) args.push_back("--filename=" + start);
  for (const auto& filter : dialog.filters) args.push_back(filter_argument(filter));
  return args;
}

// An empty optional means no choice: the user cancelled, the interrupt fired or zenity printed
// nothing. Failures to start, read or reach the display are errors.
common::Result<std::optional<std::filesystem::path>> file_dialog(const FileDialog& dialog) {
  ChildOptions options;
  options.input = Stream::Discard;
  options.output = Stream::Pipe;
  options.error = Stream::Pipe;
  auto child = KV_TRY_CTX(ChildProcess::spawn("zenity", file_dialog_arguments(dialog), options),
                          "не удалось запустить zenity");
  std::string chosen, errors;
  if (!KV_TRY(read_answer(child, chosen, errors))) {
    (void)child.kill();
    return std::optional<std::filesystem::path>();
  }
  const int code = KV_TRY(child.wait());
  // zenity ends with 1 both on cancel and when GTK cannot reach the display.
  const auto line_from = [&](std::size_t at) { return errors.substr(at, errors.find('\n', at) - at); };
  // Looked for before the exit code, because code 1 alone is taken as a cancel. Without a newline
  // after the match, line_from takes the rest of the text, as substr stops at its end.
  if (const auto at = errors.find("cannot open display"); at != std::string::npos) {
    return common::Error::format("zenity: {}", line_from(at));
  }
  if (code == 1) return std::optional<std::filesystem::path>();
  if (code != 0) {
    return common::Error::format("zenity завершился с кодом {}{}{}", code, errors.empty() ? "" : ": ", line_from(0));
  }
  // zenity ends its answer with a newline. One is removed, so a file name that itself ends in a
  // newline keeps its own.
  if (chosen.ends_with('\n')) chosen.pop_back();
  if (chosen.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::filesystem::path(chosen));
}

}  // namespace platform
