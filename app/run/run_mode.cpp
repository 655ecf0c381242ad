/*
 * Carries lines from standard input to the owner of a receiver, and formats the status line. A
 * detached thread blocks in read, cuts the bytes into lines and pushes them on a shared queue
 * under its mutex; take_all drains that queue without waiting for input. When the receiver goes
 * first, its destructor marks the queue, the next send fails and the reader ends.
 */
#include "app/run/run_mode.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "app/run/log.h"
#include "app/run/mixer_table.h"
#include "common/text.h"
#include "platform/thread.h"

namespace kelvane::run {

// Bit n stands for channel n + 1: mask 0x0205 gives "1,3,10".
std::string channels_text(std::uint32_t mask) {
  std::string out;
  for (unsigned n = 0; n < 16; ++n) {
    if ((mask >> n & 1u) == 0) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(n + 1);
  }
  return out.empty() ? "—" : out;
}

std::string status_line(const StatusValues& v) {
  using common::text::pad_left;
  std::string suffix = v.playing ? fmt::format(" | ▶ {}", *v.playing) : std::string();
  // The DSP loads arrive in tenths of a percent: 430 shows as 43%.
  return fmt::format("MIDI {:>6} кан.[{}] нот {:>3} | {} {:.0f}{} | мастер {}/{} дБ | DSP {:>3}% (макс {:>3}%) | "
                     "xrun {} | сбоев {} | потери MIDI {}/{}{}",
                     v.sent, channels_text(v.channels), v.held_notes, v.running ? "▶" : "■", v.tempo,
                     v.clock_tempo ? " (MIDI Clock)" : "", level_text(v.peak_left), level_text(v.peak_right),
                     v.dsp_load / 10, v.dsp_load_peak / 10, v.xruns, v.overloads, v.dropped, v.overflows, suffix);
}

bool LineSender::send(std::string line) {
  std::lock_guard lock(queue_->mutex);
  if (queue_->receiver_gone) return false;
  queue_->lines.push_back(std::move(line));
  return true;
}

LineReceiver::~LineReceiver() {
  // A moved-from receiver has no queue left to mark.
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  // Set under the lock that send takes, so no line can be queued after the clear.
  queue_->receiver_gone = true;
  queue_->lines.clear();
}

std::vector<std::string> LineReceiver::take_all() {
  std::lock_guard lock(queue_->mutex);
  std::vector<std::string> out(std::make_move_iterator(queue_->lines.begin()),
                               std::make_move_iterator(queue_->lines.end()));
  queue_->lines.clear();
  return out;
}

LineChannel line_channel() {
  auto queue = std::make_shared<LineQueue>();
  return {LineSender(queue), LineReceiver(queue)};
}

void read_lines(int fd, LineSender sender) {
  std::string pending;
  char buffer[4096];
  // Hands one line on; false when the receiver is gone.
  auto deliver = [&](std::string line) {
    // Tested on whole lines, so a character split between two reads does not count as broken.
    if (!common::text::is_valid_utf8(line)) {
      say("Строка не в кодировке UTF-8 — пропущена");
      return true;
    }
    return sender.send(std::move(line));
  };
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts read is not the end of input.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (!deliver(pending.substr(start, end + 1 - start))) return;
      start = end + 1;
    }
    // Keeps the unfinished line for the next read: "ab\ncd" delivers "ab\n" and leaves "cd".
    pending.erase(0, start);
  }
  // The last line counts even without a line break.
  if (!pending.empty()) deliver(std::move(pending));
}

LineReceiver spawn_stdin_reader() {
  auto [sender, receiver] = line_channel();
  try {
    std::thread([sender = std::move(sender)]() mutable {
      platform::set_thread_name("stdin");
      read_lines(STDIN_FILENO, std::move(sender));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "spawn stdin thread: %s\n", e.what());
    std::abort();
  }
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(receiver);
}

}  // namespace kelvane::run
