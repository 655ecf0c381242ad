#include "host/command_sender.h"

#include <thread>

namespace kelvane::run {

CommandSender::CommandSender(std::shared_ptr<engine::audio::CommandRing> ring, SendClock clock)
    : ring_(std::move(ring)), clock_(std::move(clock)) {
  if (!clock_.sleep) clock_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

common::Status CommandSender::send(engine::audio::Command command) {
  const auto deadline = clock_.now() + TIMEOUT;
  for (;;) {
    // Only this thread pushes, so a free slot seen here stays free; push never sees a full ring (which would
    // drop the command it was given).
    if (ring_->free_slots() > 0) {
      ring_->push(std::move(command));
      return common::ok();
    }
    if (clock_.now() >= deadline) {
      return common::Error("аудиопоток не принимает команды (очередь заполнена)");
    }
    clock_.sleep(RETRY);
  }
}

}  // namespace kelvane::run
