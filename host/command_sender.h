#pragma once
// The producer end of the engine command ring: a full ring is retried every 2 ms for at most 2 s.

#include <chrono>
#include <functional>
#include <memory>

#include "common/result.h"
#include "engine/command.h"

namespace kelvane::run {

// Time as the sender sees it; tests step it by hand.
struct SendClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: std::this_thread::sleep_for
};

class CommandSender {
 public:
  static constexpr std::chrono::milliseconds RETRY{2};
  static constexpr std::chrono::seconds TIMEOUT{2};

  explicit CommandSender(std::shared_ptr<engine::audio::CommandRing> ring, SendClock clock = {});

  // Pushes the command; when the ring stays full for 2 s the command (and what it owns) is released here and
  // "аудиопоток не принимает команды (очередь заполнена)" returned.
  common::Status send(engine::audio::Command command);

 private:
  std::shared_ptr<engine::audio::CommandRing> ring_;
  SendClock clock_;
};

}  // namespace kelvane::run
