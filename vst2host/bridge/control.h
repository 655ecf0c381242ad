#pragma once
// The control side of one bridge process: request lines to its input, replies read by a "bridge-reader"
// thread from its output, and the process itself.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/channel.h"
#include "common/result.h"
#include "platform/child_process.h"
#include "vst2host/bridge/protocol.h"

namespace vst2host::bridge {

using namespace std::chrono_literals;

// How long the client waits for the bridge. Tests shorten them.
struct Timeouts {
  std::chrono::milliseconds load = 120s;
  std::chrono::milliseconds request = 30s;  // get_state, set_state, open_editor, close_editor
  std::chrono::milliseconds quit = 5s;
  std::chrono::milliseconds exit = 1s;  // after the quit reply, before the process is killed
};

// What an operation on a bridge that has gone says.
inline constexpr const char* kCrashed = "плагин упал — перезапустите его";

// From this point on, every bridge request and teardown ends by this time: a closing console has little time
// left. A bridge past it is killed without a quit. A default time point takes the deadline away again.
void set_close_deadline(std::chrono::steady_clock::time_point deadline);
// The deadline set, if any.
std::optional<std::chrono::steady_clock::time_point> close_deadline();

class Control {
 public:
  // Takes the started bridge (its input and output as pipes) and starts the thread that reads its replies.
  // Failure: "поток чтения помощника"; the child is killed.
  static common::Result<std::unique_ptr<Control>> start(platform::ChildProcess child);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  // A bridge that still runs is killed and reaped with its process handle.
  ~Control() = default;

  // Writes the request and waits for its reply, at most the time-out (and never past the close deadline). The
  // bridge answers every line once, in order: replies still owed to requests that timed out are skipped. A bridge
  // that ends meanwhile fails the call at once with kCrashed.
  common::Result<Reply> call(const Request& request, std::chrono::milliseconds timeout);

  // Whether the bridge process has ended; asks without waiting (a failing test counts as running).
  bool exited();

  // Ends the bridge: a quit request (unless it has crashed or the close deadline has passed), up to `exit` for
  // the process to end, then a kill. Returns at once after a kill when the deadline has passed.
  void shut_down(bool send_quit, const Timeouts& timeouts);

  platform::ChildProcess& process() { return child_; }

 private:
  // Whether the bridge ends by that time.
  bool ended_by(std::chrono::steady_clock::time_point end);

  Control(platform::ChildProcess child, std::shared_ptr<common::Channel<std::string>> replies)
      : child_(std::move(child)), replies_(std::move(replies)) {}

  platform::ChildProcess child_;
  std::shared_ptr<common::Channel<std::string>> replies_;
  // Replies the bridge still owes: those of requests that timed out come before the next one's own.
  std::uint32_t owed_ = 0;
};

// The reply texts in a bridge's output, sent into the channel until the output ends; other lines are ignored.
void read_replies(platform::Pipe output, common::Channel<std::string>& replies);

}  // namespace vst2host::bridge
