#include "midi/out.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/held_controls.h"
#include "engine/clock.h"
#include "platform/midi_ports.h"
#include "platform/thread.h"

namespace midi::out {

using engine::event::MidiMessage;
using engine::event::TimedMidi;

struct MidiOut::Shared {
  mutable std::mutex mutex;
  std::deque<Cmd> commands;
  std::string status;

  std::optional<Cmd> take() {
    std::lock_guard lock(mutex);
    if (commands.empty()) return std::nullopt;
    Cmd command = std::move(commands.front());
    commands.pop_front();
    return command;
  }

  void set_status(std::string text) {
    std::lock_guard lock(mutex);
    status = std::move(text);
  }
};

namespace {

constexpr std::size_t PENDING_RESERVE = 4096;
constexpr auto PASS = std::chrono::milliseconds(1);

// An open output port and what this thread left sounding on it: the notes, and the pedals and the wheel per channel.
class Port {
 public:
  explicit Port(std::unique_ptr<platform::MidiOutputPort> connection) : connection_(std::move(connection)) {}

  void send(const MidiMessage& m) { send(m.status, m.data1, m.data2); }

  // Ends every note left on, then lifts the sustain, sostenuto and soft pedals and sends all notes off on each
  // channel used. The port stays open, and a wheel left bent stays bent.
  void silence() { let_go(false); }

  // Silences the port, centring the wheel on each channel where it was left bent, then resets and closes it.
  void release() {
    let_go(true);
    connection_->reset();
    connection_.reset();
  }

 private:
  void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t channel = status & 0x0F;
    if (kind == 0x80 || (kind == 0x90 && data2 == 0)) notes_[channel].reset(data1 & 0x7F);
    if (kind == 0x90 && data2 > 0) notes_[channel].set(data1 & 0x7F);
    held_[channel].follow(status, data1, data2);
    used_channels_ |= static_cast<std::uint16_t>(1u << channel);
    const std::uint8_t bytes[] = {status, data1, data2};
    const std::size_t size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    connection_->send(std::span(bytes, size));  // a failed send is dropped
  }

  // Per channel: the note-offs of the notes left on, then on a channel used the three pedals' lifts, the wheel's
  // centre where it was left bent (with `centre`), and all notes off.
  void let_go(bool centre) {
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
      engine::event::ChannelRelease release;
      if ((used_channels_ & (1u << channel)) != 0) {
        for (std::size_t p = 0; p < engine::event::PEDALS.size(); ++p) release.lift(p);
        if (centre && held_[channel].bent()) release.centre();
        release.set(123);
      }
      release.send(
          [&] {
            for (std::uint8_t key = 0; key < 128; ++key)
              if (notes_[channel].test(key)) send(0x80 | channel, key, 0);
          },
          [&](std::uint8_t kind, std::uint8_t data1, std::uint8_t data2) { send(kind | channel, data1, data2); });
    }
  }

  std::unique_ptr<platform::MidiOutputPort> connection_;
  std::array<std::bitset<128>, 16> notes_{};
  std::array<engine::event::HeldControls, 16> held_{};
  std::uint16_t used_channels_ = 0;
};

std::optional<Port> open_port(const std::string& name, MidiOut::Shared& shared) {
  auto opened = platform::MidiOutputPort::open(name);
  if (opened.port) return Port(std::move(opened.port));
  shared.set_status(opened.found ? fmt::format("не открывается: {}", opened.error)
                                 : fmt::format("порт «{}» не найден", name));
  return std::nullopt;
}

void run(std::shared_ptr<MidiOut::Shared> shared, std::vector<engine::queue::MidiReceiver> sources,
         ReleaseCount releases) {
  platform::set_thread_name("midi-out");
  std::vector<TimedMidi> pending;
  pending.reserve(PENDING_RESERVE);
  std::optional<Port> port;
  std::uint64_t released = releases ? releases->load(std::memory_order_relaxed) : 0;
  for (;;) {
    if (std::optional<Cmd> command = shared->take()) {
      if (std::holds_alternative<Quit>(*command)) break;
      if (port) port->release();
      port.reset();
      shared->set_status({});
      if (const auto* open = std::get_if<Open>(&*command)) port = open_port(open->name, *shared);
    }

    bool collected = false;
    for (auto& source : sources) {
      while (std::optional<TimedMidi> entry = source.pop()) {
        pending.push_back(*entry);
        collected = true;
      }
    }
    if (collected && pending.size() > 1) {
      std::stable_sort(pending.begin(), pending.end(),
                       [](const TimedMidi& a, const TimedMidi& b) { return a.time < b.time; });
    }

    const std::size_t due = due_count(pending, engine::clock::now_us());
    if (port) {
      for (std::size_t i = 0; i < due; ++i) port->send(pending[i].message);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(due));

    // The engine released every note (PANIC, a lost input, an overflowed queue): so does the port.
    if (const std::uint64_t now = releases ? releases->load(std::memory_order_relaxed) : released; now != released) {
      released = now;
      if (port) port->silence();
    }
    std::this_thread::sleep_for(PASS);
  }
  if (port) port->release();
}

}  // namespace

std::size_t due_count(std::span<const TimedMidi> pending, std::uint64_t now) {
  std::size_t count = 0;
  for (const TimedMidi& entry : pending) {
    if (entry.time > now && entry.time - now <= HORIZON_US) break;
    ++count;
  }
  return count;
}

std::vector<std::string> output_port_names() { return platform::midi_output_names(); }

MidiOut MidiOut::start_many(std::vector<engine::queue::MidiReceiver> sources, ReleaseCount releases) {
  MidiOut out;
  out.shared_ = std::make_shared<Shared>();
  try {
    out.thread_ = std::thread(run, out.shared_, std::move(sources), std::move(releases));
  } catch (const std::system_error& e) {
    out.shared_->set_status(fmt::format("поток MIDI-вывода не запущен: {}", e.what()));
  }
  return out;
}

MidiOut& MidiOut::operator=(MidiOut&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

MidiOut::~MidiOut() { stop(); }

void MidiOut::stop() {
  if (!thread_.joinable()) return;
  send(Quit{});
  thread_.join();
}

void MidiOut::send(Cmd command) {
  if (!shared_ || !thread_.joinable()) return;  // without a thread nothing would take it
  std::lock_guard lock(shared_->mutex);
  shared_->commands.push_back(std::move(command));
}

std::string MidiOut::status() const {
  if (!shared_) return {};
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

}  // namespace midi::out
