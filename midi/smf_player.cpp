#include "midi/smf_player.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <system_error>

#include "common/held_controls.h"
#include "engine/clock.h"
#include "platform/thread.h"

namespace midi::smf {

using engine::queue::FILE_PORT;

struct Player::Shared {
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::optional<engine::queue::MidiSender> sender;  // the thread's while it runs
};

namespace {

constexpr std::uint64_t YIELD_WITHIN_US = 2000;
constexpr std::uint64_t WAKE_EARLY_US = 1500;
constexpr std::uint64_t MAX_SLEEP_US = 20000;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Waits until `due`; false when asked to stop first.
bool wait_until(std::uint64_t due, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return false;
    const std::uint64_t now = engine::clock::now_us();
    if (now >= due) return true;
    const std::uint64_t left = due - now;
    if (left <= YIELD_WITHIN_US) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(std::min(left - WAKE_EARLY_US, MAX_SLEEP_US)));
    }
  }
}

bool send(engine::queue::MidiSender& sender, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return sender.send({engine::clock::now_us(), {FILE_PORT, status, data1, data2}});
}

void play(std::shared_ptr<Player::Shared> shared, std::vector<TimedEvent> events, bool loop) {
  platform::set_thread_name("midi-file");
  engine::queue::MidiSender& sender = *shared->sender;
  // The pedals and the wheel the file left down or bent, by channel, as far as they were queued.
  std::array<engine::event::HeldControls, 16> held{};
  bool stopped = false;
  while (!stopped) {
    const std::uint64_t start = engine::clock::now_us();
    for (const TimedEvent& event : events) {
      if (!wait_until(add_saturating(start, event.time_us), shared->stop)) {
        stopped = true;
        break;
      }
      if (send(sender, event.status, event.data1, event.data2))
        held[event.status & 0x0F].follow(event.status, event.data1, event.data2);
    }
    if (stopped || !loop) break;
    // A pass whose events all sit at time 0, or that has none, must not spin.
    stopped = !wait_until(add_saturating(start, MIN_PASS_US), shared->stop);
  }
  // The sustain is lifted on every channel, the other pedals and the wheel where the file left them, before all
  // notes off.
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    engine::event::ChannelRelease release = held[channel].releasing(true);
    release.set(123);
    release.send(
        [&](std::uint8_t kind, std::uint8_t data1, std::uint8_t data2) { send(sender, kind | channel, data1, data2); });
  }
  shared->finished.store(true, std::memory_order_release);
}

}  // namespace

common::Result<Player> Player::start(std::vector<TimedEvent> events, engine::queue::MidiSender&& sender, bool loop) {
  Player player;
  player.shared_ = std::make_shared<Shared>();
  player.shared_->sender.emplace(std::move(sender));
  try {
    player.thread_ = std::thread(play, player.shared_, std::move(events), loop);
  } catch (const std::system_error& e) {
    sender = std::move(*player.shared_->sender);
    return common::Error::format("не удалось запустить поток midi-file: {}", e.what());
  }
  return player;
}

Player::~Player() {
  if (!thread_.joinable()) return;
  shared_->stop.store(true, std::memory_order_release);
  thread_.join();
}

std::optional<engine::queue::MidiSender> Player::stop() && {
  if (!thread_.joinable()) return std::nullopt;
  shared_->stop.store(true, std::memory_order_release);
  thread_.join();
  if (!shared_->finished.load(std::memory_order_acquire)) return std::nullopt;
  return std::move(shared_->sender);
}

bool Player::finished() const { return shared_ && shared_->finished.load(std::memory_order_acquire); }

}  // namespace midi::smf
