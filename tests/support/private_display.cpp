/*
 * Starts an Xvfb server for a test and points DISPLAY at it; the destructor restores the variable
 * and ends the server. process_ is set only once a start has succeeded, so after a failed one the
 * destructor changes nothing. DISPLAY belongs to the whole process, so no other thread should be
 * using the environment at either moment.
 */
#include "tests/support/private_display.h"

#include <stdlib.h>

#include <filesystem>

#include <fmt/format.h>

namespace kelvane::testing {

using namespace std::chrono_literals;

PrivateDisplay::PrivateDisplay(int width, int height) : width_(width), height_(height) {}

PrivateDisplay::~PrivateDisplay() {
  if (!process_) return;
  // saved_ is empty if DISPLAY was unset before the start, and then it is unset again.
  if (saved_) setenv("DISPLAY", saved_->c_str(), 1);
  else unsetenv("DISPLAY");
  (void)process_->kill();
  (void)process_->wait();
}

bool PrivateDisplay::start() {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) return false;
  platform::ChildOptions options;
  options.input = platform::Stream::Discard;
  options.output = platform::Stream::Pipe;
  options.error = platform::Stream::Discard;
  auto xvfb = platform::ChildProcess::spawn(
      "/usr/bin/Xvfb",
      {"-displayfd", "1", "-screen", "0", fmt::format("{}x{}x24", width_, height_), "+extension", "GLX", "-nolisten",
       "tcp"},
      options);
  if (!xvfb.ok()) return false;
  // Xvfb picks a free display and writes its number once it answers.
  std::string number;
  // Reads byte by byte, so the ten-second limit applies to each byte. "99" and a newline give
  // DISPLAY ":99".
  for (char c = 0; c != '\n';) {
    const auto readable = xvfb->output().wait_readable(10s);
    if (!readable.ok() || !*readable) break;
    const auto read = xvfb->output().read({&c, 1});
    if (!read.ok() || *read != 1) break;
    if (c != '\n') number.push_back(c);
  }
  if (number.empty()) return false;  // the child is killed and reaped as it goes
  process_.emplace(std::move(*xvfb));
  if (const char* display = std::getenv("DISPLAY")) saved_ = display;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

}  // namespace kelvane::testing
