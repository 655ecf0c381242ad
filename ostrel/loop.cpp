/*
 * Connects request lines to the plug-in commands. read_requests splits the input into lines and
 * sends them through a channel; run takes them one by one, answers through handle and writes the
 * reply. Closing the channel is how the reader tells the loop that no more will come.
 */
#include "ostrel/loop.h"

#include <chrono>
#include <thread>

#include "common/lines.h"
#include "common/text.h"

namespace ostrel {

namespace bridge = vst2host::bridge;

namespace {

constexpr auto kPass = std::chrono::milliseconds(5);

// False when the line is not UTF-8: the reader stops there.
bool send_line(std::string_view line, Lines& lines) {
  if (!common::text::is_valid_utf8(line)) return false;
  // LineSplitter may leave the "\r" of a "\r\n" ending.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return lines.send(std::string(line));
}

}  // namespace

Answer answer(State& state, std::string_view line) {
  Answer out;
  auto request = bridge::decode_request(line);
  if (!request.ok()) {
    out.reply.error = "непонятная команда: " + request.error().chain();
    return out;
  }
  // Set before the request runs, so a quit ends the loop whatever handle returns.
  out.quit = std::holds_alternative<bridge::Quit>(*request);
  auto handled = handle(state, *request);
  if (handled.ok()) {
    out.reply = std::move(*handled);
  } else {
    out.reply.error = handled.error().chain();
  }
  return out;
}

void read_requests(platform::Pipe input, Lines& lines) {
  common::LineSplitter splitter;
  char buffer[8192];
  for (;;) {
    const auto n = input.read(buffer);
    if (!n.ok() || *n == 0) break;
    // A refused line stops the reader, and nothing after it is sent.
    if (!splitter.feed(std::string_view(buffer, *n), [&](std::string_view line) { return send_line(line, lines); })) {
      lines.close();
      return;
    }
  }
  if (!splitter.rest().empty()) send_line(splitter.rest(), lines);
  lines.close();
}

void run(State& state, Lines& lines, const LoopIo& io) {
  for (;;) {
    // Window messages are handled first, even on passes without a request.
    if (io.pump) io.pump();
    std::string line;
    const auto taken = lines.try_take(line);
    if (taken == Lines::Status::Closed) break;
    if (taken == Lines::Status::Item) {
      const Answer a = answer(state, line);
      io.write(bridge::reply_line(a.reply));
      if (a.quit) break;
    }
    service_editor(state, std::chrono::steady_clock::now());
    std::this_thread::sleep_for(kPass);
  }
  // Tears the plug-in down here, on the thread that loaded it.
  state.current.reset();
}

}  // namespace ostrel
