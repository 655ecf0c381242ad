// A keyboard unplugged and plugged back under `kelvane run`: a JACK MIDI source whose port goes away and comes back
// under the same name, sooner or later than the 2 s between two rescans, is connected again within half a second
// each time, and a note played then is heard. One whose program lists its port before it activates is connected at
// the first rescan after it does.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/audio/jack_peer.h"
#include "tests/run/running_kelvane.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A MIDI source whose port can be taken away and brought back under the same name; it sends one message at a time
// at the start of the next cycle.
class Keyboard {
 public:
  // Active at once, or, as a program that lists its port first, only once asked to.
  static std::unique_ptr<Keyboard> open(const std::string& tag, bool active = true) {
    std::unique_ptr<Keyboard> k(new Keyboard());
    const std::string name = tag + "-" + std::to_string(::getpid());
    k->client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (k->client_ == nullptr) return nullptr;
    if (jack_set_process_callback(k->client_, &Keyboard::process, k.get()) != 0 || (active && !k->activate())) {
      return nullptr;
    }
    k->plug();
    return k;
  }
  ~Keyboard() {
    jack_deactivate(client_);
    jack_client_close(client_);
  }

  bool activate() { return jack_activate(client_) == 0; }
  std::string port_name() const { return std::string(jack_get_client_name(client_)) + ":out"; }
  // The port goes, as a keyboard unplugged.
  void unplug() {
    jack_port_t* port = port_.exchange(nullptr, std::memory_order_seq_cst);
    while (in_process_.load(std::memory_order_seq_cst)) std::this_thread::yield();
    if (port != nullptr) jack_port_unregister(client_, port);
  }
  // A new port of the same name.
  void plug() {
    port_.store(jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0),
                std::memory_order_seq_cst);
  }
  // Whether anything reads the port now.
  bool connected() const {
    jack_port_t* port = port_.load();
    return port != nullptr && jack_port_connected(port) > 0;
  }
  void send(std::uint8_t status, std::uint8_t key, std::uint8_t value) {
    pending_.store(0x1000000u | status | key << 8 | value << 16);
    const auto end = Clock::now() + 5s;
    while (pending_.load() != 0 && Clock::now() < end) std::this_thread::sleep_for(1ms);
  }

 private:
  Keyboard() = default;

  static int process(jack_nframes_t frames, void* self) {
    auto* k = static_cast<Keyboard*>(self);
    k->in_process_.store(true, std::memory_order_seq_cst);
    if (jack_port_t* port = k->port_.load(std::memory_order_seq_cst)) {
      void* buffer = jack_port_get_buffer(port, frames);
      jack_midi_clear_buffer(buffer);
      if (const std::uint32_t m = k->pending_.exchange(0)) {
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                                      static_cast<std::uint8_t>(m >> 16)};
        jack_midi_event_write(buffer, 0, bytes, sizeof bytes);
      }
    }
    k->in_process_.store(false, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::atomic<jack_port_t*> port_{nullptr};
  std::atomic<bool> in_process_{false};
  std::atomic<std::uint32_t> pending_{0};
};

// The peak of what the peer recorded from sample `from` on.
float peak_since(const JackPeer& ears, std::size_t from) {
  const auto recorded = ears.recorded(0);
  return peak(std::vector<float>(recorded.begin() + static_cast<std::ptrdiff_t>(std::min(from, recorded.size())),
                                 recorded.end()));
}

// Waits, within reason, until the peer has recorded `samples` samples.
bool wait_recorded(const JackPeer& ears, std::size_t samples) {
  for (const auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
    if (ears.recorded(0).size() >= samples) return true;
  }
  return false;
}

// Plays one note and answers its peak in what the peer recorded meanwhile, once it sounds. A message sent in a cycle
// in which a server without real-time priority runs kelvane's client late is lost (the next cycle overwrites it), so
// the note is sent again, three times at most; a connection that is not there loses every one. All notes off comes
// first, until 50 ms are recorded silent, so that a note left sounding cannot pass for this one.
float play_note(const JackPeer& ears, Keyboard& keys) {
  const std::size_t tenth = ears.sample_rate() / 10;
  float heard = 0;
  for (int sent = 0; sent < 3 && heard <= 0.01f; ++sent) {
    bool silent = false;
    for (int quieting = 0; quieting < 3 && !silent; ++quieting) {
      keys.send(0xB0, 123, 0);
      const std::size_t after = ears.recorded(0).size() + tenth;
      silent = wait_recorded(ears, after + tenth / 2) && peak_since(ears, after) < 0.01f;
    }
    const std::size_t from = ears.recorded(0).size();
    keys.send(0x90, 60, 100);
    for (const auto end = Clock::now() + 3s; heard <= 0.01f && Clock::now() < end;) {
      std::this_thread::sleep_for(100ms);
      heard = peak_since(ears, from);
    }
    keys.send(0x80, 60, 0);
  }
  return heard;
}

TEST(InputReplug, AKeyboardBackUnderItsNameIsConnectedAtOnceAndHeard) {
  auto ears = JackPeer::open("kvreplug-ears", 2, 0, 60.0);
  auto keys = Keyboard::open("kvreplug-keys");
  KELVANE_REQUIRE(ears && keys, "needs a running JACK server");
  const fs::path dir = fresh_temp_dir("input-replug");
  const auto path = write_run_project(dir, ears->name(), test_plugin("test-synth"), {keys->port_name()});
  RunningKelvane kelvane({"run", "--config", path.string()});
  ASSERT_TRUE(kelvane.wait_for("MIDI-вход открыт: " + keys->port_name())) << kelvane.out();
  EXPECT_GT(play_note(*ears, *keys), 0.01f) << "the first note did not sound";

  for (const auto gap : {200ms, 1000ms, 3000ms}) {
    SCOPED_TRACE("away for " + std::to_string(gap.count()) + " ms");
    keys->unplug();
    std::this_thread::sleep_for(gap);
    keys->plug();
    const auto plugged = Clock::now();
    while (!keys->connected() && Clock::now() - plugged < 10s) std::this_thread::sleep_for(5ms);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - plugged);
    ASSERT_TRUE(keys->connected()) << kelvane.out();
    EXPECT_LE(waited, 500ms) << "connected after " << waited.count() << " ms";
    EXPECT_GT(play_note(*ears, *keys), 0.01f) << "the note did not sound";
  }

  kelvane.type("q\n");
  const auto code = kelvane.wait_exit(10s);
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0);
  fs::remove_all(dir);
}

// A program that lists its port some seconds before it activates, as many do, while `kelvane run` plays: the
// refusal is said once over the rescans before, and the first periodic rescan after it is active (2 s apart)
// connects it and says so; a note played then is heard.
TEST(InputReplug, AKeyboardThatListsItsPortBeforeItActivatesIsConnectedAtTheNextRescan) {
  auto ears = JackPeer::open("kvlate-ears", 2, 0, 60.0);
  auto keys = Keyboard::open("kvlate-keys", false);
  KELVANE_REQUIRE(ears && keys, "needs a running JACK server");
  const fs::path dir = fresh_temp_dir("input-late");
  const auto path = write_run_project(dir, ears->name(), test_plugin("test-synth"), {keys->port_name()});
  RunningKelvane kelvane({"run", "--config", path.string()});
  const std::string refused = "MIDI-вход " + keys->port_name() + " не открылся: ";
  ASSERT_TRUE(kelvane.wait_for(refused)) << kelvane.out();
  std::this_thread::sleep_for(4500ms);  // two periodic rescans more
  const auto said = [&](const std::string& text) {
    const std::string out = kelvane.out();
    std::size_t count = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(said(refused), 1u) << kelvane.out();
  EXPECT_FALSE(keys->connected());

  ASSERT_TRUE(keys->activate());
  const auto active = Clock::now();
  while (!keys->connected() && Clock::now() - active < 10s) std::this_thread::sleep_for(5ms);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - active);
  ASSERT_TRUE(keys->connected()) << kelvane.out();
  EXPECT_LE(waited, 3500ms) << "connected after " << waited.count() << " ms, not at the next rescan";
  EXPECT_TRUE(kelvane.wait_for("MIDI-вход открыт: " + keys->port_name())) << kelvane.out();
  EXPECT_GT(play_note(*ears, *keys), 0.01f) << "the note did not sound";
  EXPECT_EQ(said(refused), 1u) << kelvane.out();

  kelvane.type("q\n");
  const auto code = kelvane.wait_exit(10s);
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvane::testing
