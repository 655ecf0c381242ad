// The "midi-out" thread: choosing what is due, and real sends to a JACK client's input.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "midi/out.h"
#include "midi/tests/jack_midi_client.h"
#include "tests/support/environment.h"

namespace midi::out {
namespace {

using engine::event::TimedMidi;
using Bytes = std::vector<std::uint8_t>;

TimedMidi at(std::uint64_t time, std::uint8_t status = 0x90, std::uint8_t data1 = 60, std::uint8_t data2 = 100) {
  return {time, {0, status, data1, data2}};
}

TEST(MidiOutDue, SendsDueAndFarEntriesUpToTheFirstOneWithinTheHorizon) {
  const std::uint64_t t = 10000000;
  struct Case {
    std::vector<TimedMidi> pending;
    std::size_t due;
  };
  const Case cases[] = {
      {{}, 0},
      {{at(t - 5000), at(t + 100000), at(t + 2000000)}, 1},  // the near entry holds the far one back
      {{at(t), at(t + 1)}, 1},
      {{at(t + 2000000), at(t + 2000001)}, 2},               // beyond the horizon: bad stamps, sent
      {{at(t + 500000)}, 0},                                 // the horizon itself still waits
      {{at(t + 500001), at(t + 600000)}, 2},
      {{at(0), at(t - 1), at(t + 20)}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(due_count(c.pending, t), c.due);
}

TEST(MidiOutDue, NearEntryReleasesTheFarOneWhenItFallsDue) {
  const std::uint64_t t = 10000000;
  const std::vector<TimedMidi> pending = {at(t + 100000), at(t + 2000000)};
  EXPECT_EQ(due_count(pending, t), 0u);
  EXPECT_EQ(due_count(pending, t + 100000), 2u);
}

class JackOut : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = testing::JackMidiClient::open("out");
    KELVANE_REQUIRE(client_ != nullptr, "no JACK server running");
    ring_ = std::make_shared<engine::queue::MidiRing>(4096);
    other_ = std::make_shared<engine::queue::MidiRing>(4096);
    out_ = std::make_unique<MidiOut>(MidiOut::start_many(
        {engine::queue::MidiReceiver(ring_), engine::queue::MidiReceiver(other_)}, releases_));
  }

  // Waits until the status text is `text`.
  bool status_becomes(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + testing::SERVER_PATIENCE;
    while (out_->status() != text) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Opens the client's port and sends a controller through it; returns what arrives then. A server without real
  // time loses the MIDI of a cycle it misses: a controller not heard within 3 s is sent again, three times at most.
  std::vector<Bytes> open_client_port() {
    out_->send(Open{client_->input_port()});
    EXPECT_TRUE(client_->wait_input_connected(true)) << out_->status();
    bool heard = false;
    for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
      ring_->push(at(0, 0xB0, 7, 100));
      heard = client_->wait_for(1, std::chrono::seconds(3));
    }
    EXPECT_TRUE(heard) << out_->status() << client_->missed();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return bytes_of(client_->take());
  }

  static std::vector<Bytes> bytes_of(const std::vector<testing::Arrived>& arrived) {
    std::vector<Bytes> out;
    for (const auto& a : arrived) out.push_back(a.bytes);
    return out;
  }

  std::unique_ptr<testing::JackMidiClient> client_;
  std::shared_ptr<engine::queue::MidiRing> ring_, other_;
  std::shared_ptr<std::atomic<std::uint64_t>> releases_ = std::make_shared<std::atomic<std::uint64_t>>(7);
  std::unique_ptr<MidiOut> out_;
};

TEST_F(JackOut, OutputPortNamesOfferTheClientsInput) {
  const auto names = output_port_names();
  EXPECT_NE(std::find(names.begin(), names.end(), client_->input_port()), names.end());
}

TEST_F(JackOut, MessagesArriveInTimeOrderAndNotBeforeTheirTime) {
  ASSERT_EQ(open_client_port().size(), 1u);
  const std::uint64_t t = engine::clock::now_us();
  // Out of order over two rings; equal times keep the order in which they were collected.
  ring_->push(at(t + 60000, 0x90, 64, 90));
  ring_->push(at(t + 20000, 0x90, 60, 90));
  ring_->push(at(t + 60000, 0xC0, 5, 0));
  other_->push(at(t + 40000, 0x91, 62, 90));
  other_->push(at(t + 60000, 0xE0, 0, 64));
  ASSERT_TRUE(client_->wait_for(5)) << client_->missed();
  const auto arrived = client_->take();
  EXPECT_EQ(bytes_of(arrived), (std::vector<Bytes>{{0x90, 60, 90}, {0x91, 62, 90}, {0x90, 64, 90}, {0xC0, 5},
                                                    {0xE0, 0, 64}}));
  const std::uint64_t due[] = {t + 20000, t + 40000, t + 60000, t + 60000, t + 60000};
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    EXPECT_GE(arrived[i].time_us, due[i]) << i;
    EXPECT_LE(arrived[i].time_us, due[i] + 200000) << i;
    if (i > 0) {
      EXPECT_GE(arrived[i].time_us, arrived[i - 1].time_us);
    }
  }
}

TEST_F(JackOut, CloseReleasesWhatWasLeftSounding) {
  ASSERT_EQ(open_client_port().size(), 1u);  // a controller on channel 1
  ring_->push(at(0, 0x90, 64, 90));
  ring_->push(at(0, 0x90, 60, 90));
  ring_->push(at(0, 0x90, 67, 90));
  ring_->push(at(0, 0x99, 36, 90));
  ring_->push(at(0, 0x92, 50, 90));
  ring_->push(at(0, 0x82, 50, 0));  // channel 3 ends its own note
  ASSERT_TRUE(client_->wait_for(6)) << client_->missed();
  client_->take();

  out_->send(Close{});
  std::vector<Bytes> expected = {{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 67, 0}, {0xB0, 64, 0}, {0xB0, 66, 0},
                                 {0xB0, 67, 0}, {0xB0, 123, 0}, {0xB2, 64, 0}, {0xB2, 66, 0}, {0xB2, 67, 0},
                                 {0xB2, 123, 0}, {0x89, 36, 0}, {0xB9, 64, 0}, {0xB9, 66, 0}, {0xB9, 67, 0},
                                 {0xB9, 123, 0}};
  for (std::uint8_t channel = 0; channel < 16; ++channel) expected.push_back({std::uint8_t(0xB0 | channel), 120, 0});
  ASSERT_TRUE(client_->wait_for(expected.size())) << client_->missed();
  EXPECT_EQ(bytes_of(client_->take()), expected);
  EXPECT_EQ(out_->status(), "");
  ASSERT_TRUE(client_->wait_input_connected(false));

  // Without a port, messages are dropped, not kept for later.
  ring_->push(at(0, 0x90, 1, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(open_client_port(), (std::vector<Bytes>{{0xB0, 7, 100}}));
}

TEST_F(JackOut, StatusTellsWhyNoPortIsOpen) {
  std::string upper = client_->input_port();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  out_->send(Open{upper});
  EXPECT_TRUE(status_becomes("порт «" + upper + "» не найден")) << out_->status();
  out_->send(Close{});
  EXPECT_TRUE(status_becomes(""));
}

TEST_F(JackOut, EndingTheThreadReleasesThePort) {
  ASSERT_EQ(open_client_port().size(), 1u);
  ring_->push(at(0, 0x90, 60, 90));
  ASSERT_TRUE(client_->wait_for(1)) << client_->missed();
  client_->take();
  out_.reset();
  ASSERT_TRUE(client_->wait_for(5 + 16)) << client_->missed();
  const auto released = bytes_of(client_->take());
  ASSERT_EQ(released.size(), 5u + 16u);
  EXPECT_EQ(std::vector<Bytes>(released.begin(), released.begin() + 5),
            (std::vector<Bytes>{{0x80, 60, 0}, {0xB0, 64, 0}, {0xB0, 66, 0}, {0xB0, 67, 0}, {0xB0, 123, 0}}));
}

// PANIC, a lost input or an overflowed queue: the engine's count of releases grows, and the port ends what it holds
// on the channels it used, without a reset, and stays open for what comes next.
TEST_F(JackOut, AReleaseOfEveryNoteSilencesThePortAndKeepsItOpen) {
  ASSERT_EQ(open_client_port().size(), 1u);  // a controller on channel 1
  ring_->push(at(0, 0x90, 60, 90));
  ring_->push(at(0, 0xB3, 64, 127));
  ring_->push(at(0, 0x93, 50, 90));
  ASSERT_TRUE(client_->wait_for(3)) << client_->missed();
  client_->take();

  releases_->fetch_add(1);
  const std::vector<Bytes> silenced = {{0x80, 60, 0}, {0xB0, 64, 0}, {0xB0, 66, 0}, {0xB0, 67, 0},
                                       {0xB0, 123, 0}, {0x83, 50, 0}, {0xB3, 64, 0}, {0xB3, 66, 0},
                                       {0xB3, 67, 0}, {0xB3, 123, 0}};
  ASSERT_TRUE(client_->wait_for(silenced.size())) << client_->missed();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bytes_of(client_->take()), silenced) << "only the silence, no reset";

  // The notes it ended are forgotten: a second release lifts the pedals again and ends no note twice.
  ring_->push(at(0, 0x91, 70, 90));
  ASSERT_TRUE(client_->wait_for(1)) << client_->missed();
  EXPECT_EQ(bytes_of(client_->take()), (std::vector<Bytes>{{0x91, 70, 90}}));
  releases_->fetch_add(1);
  const std::vector<Bytes> again = {{0xB0, 64, 0}, {0xB0, 66, 0}, {0xB0, 67, 0}, {0xB0, 123, 0}, {0x81, 70, 0},
                                    {0xB1, 64, 0}, {0xB1, 66, 0}, {0xB1, 67, 0}, {0xB1, 123, 0}, {0xB3, 64, 0},
                                    {0xB3, 66, 0}, {0xB3, 67, 0}, {0xB3, 123, 0}};
  ASSERT_TRUE(client_->wait_for(again.size())) << client_->missed();
  EXPECT_EQ(bytes_of(client_->take()), again);
  EXPECT_TRUE(client_->wait_input_connected(true));
}

// The ways a port is let go of: another port chosen, "— нет —", the thread ending (the window closing, the audio
// settings applied).
enum class Leave { ANOTHER_PORT, NO_PORT, THREAD_ENDS };

class JackOutLeave : public JackOut, public ::testing::WithParamInterface<Leave> {};

// Ch 1 is left bent, ch 2 bent and centred again, ch 3 at rest one step below the centre (back there) with a note
// on, ch 4 holds the sustain. A release of every note lifts the pedals and keeps the wheels; letting go of the port
// then centres the wheel where it was left bent, after the pedals and before all notes off.
TEST_P(JackOutLeave, LettingGoOfThePortCentresTheWheelWhereItWasLeftBent) {
  ASSERT_EQ(open_client_port().size(), 1u);  // a controller on channel 1
  const std::vector<TimedMidi> played = {at(0, 0xE0, 0x00, 0x50), at(0, 0xE1, 0x00, 0x70), at(0, 0xE1, 0x00, 0x40),
                                         at(0, 0x92, 60, 90),     at(0, 0xE2, 0x7F, 0x3F), at(0, 0xB3, 64, 127)};
  for (const TimedMidi& m : played) ring_->push(m);
  ASSERT_TRUE(client_->wait_for(played.size())) << client_->missed();
  client_->take();

  const auto lifts = [](std::uint8_t channel) {
    const auto status = static_cast<std::uint8_t>(0xB0 | channel);
    return std::vector<Bytes>{{status, 64, 0}, {status, 66, 0}, {status, 67, 0}};
  };
  const auto notes_off = [](std::uint8_t channel) { return Bytes{static_cast<std::uint8_t>(0xB0 | channel), 123, 0}; };
  std::vector<Bytes> silenced;
  for (std::uint8_t channel = 0; channel < 4; ++channel) {
    if (channel == 2) silenced.push_back({0x82, 60, 0});
    for (const Bytes& lift : lifts(channel)) silenced.push_back(lift);
    silenced.push_back(notes_off(channel));
  }
  releases_->fetch_add(1);
  ASSERT_TRUE(client_->wait_for(silenced.size())) << client_->missed();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bytes_of(client_->take()), silenced) << "a release of every note keeps the wheel";

  std::unique_ptr<testing::JackMidiClient> another;
  switch (GetParam()) {
    case Leave::ANOTHER_PORT:
      another = testing::JackMidiClient::open("out-another");
      ASSERT_NE(another, nullptr);
      out_->send(Open{another->input_port()});
      break;
    case Leave::NO_PORT:
      out_->send(Close{});
      break;
    case Leave::THREAD_ENDS:
      out_.reset();
      break;
  }
  std::vector<Bytes> released;
  for (std::uint8_t channel = 0; channel < 4; ++channel) {
    for (const Bytes& lift : lifts(channel)) released.push_back(lift);
    if (channel == 0) released.push_back({0xE0, 0x00, 0x40});
    released.push_back(notes_off(channel));
  }
  for (std::uint8_t channel = 0; channel < 16; ++channel) released.push_back({std::uint8_t(0xB0 | channel), 120, 0});
  ASSERT_TRUE(client_->wait_for(released.size())) << client_->missed();
  EXPECT_EQ(bytes_of(client_->take()), released);
  EXPECT_TRUE(client_->wait_input_connected(false));
  if (another) {
    EXPECT_TRUE(another->wait_input_connected(true)) << out_->status();
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, JackOutLeave,
                         ::testing::Values(Leave::ANOTHER_PORT, Leave::NO_PORT, Leave::THREAD_ENDS),
                         [](const ::testing::TestParamInfo<Leave>& info) {
                           switch (info.param) {
                             case Leave::ANOTHER_PORT:
                               return "AnotherPort";
                             case Leave::NO_PORT:
                               return "NoPort";
                             case Leave::THREAD_ENDS:
                               return "ThreadEnds";
                           }
                           return "";
                         });

}  // namespace
}  // namespace midi::out
