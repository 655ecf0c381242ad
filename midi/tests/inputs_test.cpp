// MIDI input ports: name matching, and real ports through the JACK server.

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include "engine/clock.h"
#include "midi/inputs.h"
#include "midi/tests/jack_midi_client.h"
#include "midi/tests/jack_server.h"
#include "tests/support/environment.h"

namespace midi {
namespace {

using engine::event::TimedMidi;
using engine::queue::MidiSender;

std::vector<MidiSender> input_senders(engine::queue::MidiQueues& queues) {
  return {std::make_move_iterator(queues.senders.begin()),
          std::make_move_iterator(queues.senders.begin() + engine::queue::INPUT_PORT_QUEUES)};
}

TEST(InputPortNames, ConfiguredNamesMatchAnyCaseInsideThePortName) {
  struct Case {
    std::vector<std::string> names;
    std::string port;
    bool wanted;
  };
  const Case cases[] = {
      {{}, "anything:out", true},
      {{"keystation"}, "system:KeyStation 49 MIDI 1", true},
      {{"KEYSTATION"}, "a2j:Keystation 49 [20] (capture): Keystation MIDI", true},
      {{"keystation"}, "system:Oxygen 25", false},
      {{"oxygen", "keystation"}, "system:Oxygen 25", true},
      {{"клавиатура"}, "Моя КЛАВИАТУРА:выход", true},
      {{"ЁЖ"}, "порт ёж", true},
      {{"ёж"}, "порт еж", false},
      {{""}, "whatever", true},
  };
  for (const Case& c : cases) {
    auto queues = engine::queue::make_midi_queues();
    MidiInputs inputs(c.names, input_senders(queues), nullptr, 15, nullptr);
    EXPECT_EQ(inputs.wants(c.port), c.wanted) << c.port;
  }
}

TEST(InputPorts, MissingPortFailsAndKeepsItsQueue) {
  auto queues = engine::queue::make_midi_queues();
  MidiInputs inputs({}, input_senders(queues), nullptr, 15, nullptr);
  const auto status = inputs.connect("kvtest-no-such-client:out");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "порт исчез");
  EXPECT_EQ(inputs.spare_count(), 14u);
  EXPECT_TRUE(inputs.connections().empty());
}

class JackInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = testing::JackMidiClient::open("in");
    KELVANE_REQUIRE(client_ != nullptr, "no JACK server running");
  }

  // Waits until queue `index` holds `count` messages, and takes them.
  std::vector<TimedMidi> take(std::size_t index, std::size_t count,
                              std::chrono::milliseconds patience = testing::SERVER_PATIENCE) {
    std::vector<TimedMidi> out;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      if (auto item = queues_.receivers[index].pop()) {
        out.push_back(*item);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return out;
  }

  // Sends `messages` and takes as many from each of `queues`. MIDI between clients is lost in a cycle the server
  // misses: when nothing arrived and the server missed cycles, the messages are sent again (three sends at most).
  std::vector<std::vector<TimedMidi>> send_and_take(const std::vector<std::vector<std::uint8_t>>& messages,
                                                    const std::vector<std::size_t>& queues) {
    std::vector<std::vector<TimedMidi>> got(queues.size());
    for (int attempt = 0; attempt < 3; ++attempt) {
      const unsigned xruns = client_->xruns();
      for (const auto& message : messages) client_->send(message);
      bool none = true;
      for (std::size_t i = 0; i < queues.size(); ++i) {
        got[i] = take(queues[i], messages.size(), std::chrono::seconds(5));
        none = none && got[i].empty();
      }
      if (!none || client_->xruns() == xruns) break;
    }
    for (std::size_t i = 0; i < queues.size(); ++i) {
      if (got[i].size() < messages.size()) {
        auto rest = take(queues[i], messages.size() - got[i].size());
        got[i].insert(got[i].end(), rest.begin(), rest.end());
      }
    }
    return got;
  }

  std::unique_ptr<testing::JackMidiClient> client_;
  engine::queue::MidiQueues queues_ = engine::queue::make_midi_queues();
};

TEST_F(JackInputs, PortNamesOfferTheClientsOutput) {
  const auto names = port_names();
  EXPECT_NE(std::find(names.begin(), names.end(), client_->output_port()), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), client_->input_port()), names.end());
}

constexpr std::uint64_t LATE_SERVER_US = 200000;

TEST_F(JackInputs, NotesArriveStampedInTheirQueueAndClockTempoIsFollowed) {
  auto transport = std::make_shared<engine::queue::Transport>(120.0);
  MidiInputs inputs({}, input_senders(queues_), transport, 15, nullptr);
  ASSERT_TRUE(inputs.connect(client_->output_port()).ok());
  ASSERT_EQ(inputs.connections().size(), 1u);
  EXPECT_EQ(inputs.connections()[0].index, 0);

  const std::uint64_t before = engine::clock::now_us();
  const auto notes = send_and_take({{0x90, 60, 100}, {0xB0, 7, 99}, {0x80, 60, 0}}, {0})[0];
  const std::uint64_t after = engine::clock::now_us();
  ASSERT_EQ(notes.size(), 3u) << client_->missed();
  EXPECT_EQ(notes[0].message, (engine::event::MidiMessage{0, 0x90, 60, 100}));
  EXPECT_EQ(notes[1].message, (engine::event::MidiMessage{0, 0xB0, 7, 99}));
  EXPECT_EQ(notes[2].message, (engine::event::MidiMessage{0, 0x80, 60, 0}));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // Stamped with the time of their frame in the server's cycle: that cycle may have begun before the send, by as
    // much as the server runs late on a busy machine, and its frames lie up to a period ahead of the moment it runs,
    // by the server's estimate of its own pace (which a busy machine puts off as much).
    EXPECT_GE(notes[i].time + LATE_SERVER_US, before);
    EXPECT_LE(notes[i].time, after + LATE_SERVER_US);
    if (i > 0) {
      EXPECT_GE(notes[i].time, notes[i - 1].time);
    }
  }

  // One tick every 6 cycles: about 78 BPM at the server's nominal pace, far from the 120 BPM
  // default. The server may run slower under load, so the tempo expected is the one of the
  // ticks as they were actually sent.
  client_->send_clock_every(6);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (transport->last_tick_us.load() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client_->send_clock_every(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(transport->last_tick_us.load(), 0u);
  const auto sent = client_->clock_times();
  ASSERT_GE(sent.size(), 8u);
  const std::size_t span = std::min<std::size_t>(sent.size() - 1, 20);
  const double interval = static_cast<double>(sent.back() - sent[sent.size() - 1 - span]) / static_cast<double>(span);
  const double expected = 60000000.0 / (interval * 24);
  EXPECT_NEAR(transport->clock_tempo.load(), expected, expected * 0.15);
  EXPECT_LT(transport->clock_tempo.load(), 110.0);
  EXPECT_TRUE(queues_.receivers[0].empty()) << "clock messages are not queued";
}

TEST_F(JackInputs, QueuesAreTakenFromTheSpareStackAndReused) {
  MidiInputs inputs({}, input_senders(queues_), nullptr, 15, nullptr);
  ASSERT_TRUE(inputs.connect(client_->output_port()).ok());
  ASSERT_TRUE(inputs.connect(client_->output_port()).ok());
  EXPECT_EQ(inputs.connections()[0].index, 0);
  EXPECT_EQ(inputs.connections()[1].index, 1);

  const auto taken = send_and_take({{0x93, 64, 80}}, {0, 1});
  for (std::size_t queue : {0, 1}) {
    const auto& got = taken[queue];
    ASSERT_EQ(got.size(), 1u) << queue << client_->missed();
    EXPECT_EQ(got[0].message, (engine::event::MidiMessage{static_cast<std::uint8_t>(queue), 0x93, 64, 80}));
  }

  inputs.disconnect(0);
  EXPECT_EQ(inputs.spare_count(), 13u);
  ASSERT_TRUE(inputs.connect(client_->output_port()).ok());
  EXPECT_EQ(inputs.connections().back().index, 0);
  inputs.close_all();
  EXPECT_TRUE(inputs.connections().empty());
  EXPECT_EQ(inputs.spare_count(), 14u);
}

TEST_F(JackInputs, FifteenthPortIsRefused) {
  MidiInputs inputs({}, input_senders(queues_), nullptr, 15, nullptr);
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(inputs.connect(client_->output_port()).ok()) << i;
  const auto status = inputs.connect(client_->output_port());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "слишком много MIDI-входов");
  EXPECT_EQ(inputs.connections().size(), 14u);
}

// Waits, with a generous limit, until `done` holds.
template <typename Condition>
bool eventually(Condition done) {
  const auto end = std::chrono::steady_clock::now() + testing::SERVER_PATIENCE;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A client of the test's own whose MIDI port comes and goes.
struct RawClient {
  explicit RawClient(const std::string& tag) {
    const std::string name = tag + "-" + std::to_string(::getpid());
    client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client != nullptr) jack_activate(client);
  }
  ~RawClient() {
    if (client != nullptr) jack_client_close(client);
  }
  jack_port_t* add_port() { return jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0); }
  std::string port_name() const { return std::string(jack_get_client_name(client)) + ":out"; }
  jack_client_t* client = nullptr;
};

bool listed(const std::string& port) {
  const auto names = port_names();
  return std::find(names.begin(), names.end(), port) != names.end();
}

// Whether the server holds a client of this name.
bool server_has_client(jack_client_t* probe, const std::string& name) {
  char* uuid = jack_get_uuid_for_client_name(probe, name.c_str());
  if (uuid == nullptr) return false;
  jack_free(uuid);
  return true;
}

TEST_F(JackInputs, PortsComingAndGoingAreNoticedAndAConnectionToAPortThatWentIsNotLive) {
  RawClient other("kvtest-news");
  ASSERT_NE(other.client, nullptr);
  MidiInputs inputs({}, input_senders(queues_), nullptr, 15, nullptr);
  jack_port_t* port = other.add_port();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(eventually([&] { return inputs.ports_changed(); })) << "a new port";
  ASSERT_TRUE(inputs.connect(other.port_name()).ok());
  EXPECT_TRUE(inputs.live(0));
  (void)inputs.ports_changed();  // our own port

  // The port goes and a new one of the same name comes: the name is there, the connection is not.
  jack_port_unregister(other.client, port);
  ASSERT_NE(other.add_port(), nullptr);
  EXPECT_TRUE(eventually([&] { return inputs.ports_changed(); })) << "the port that went and came";
  EXPECT_TRUE(eventually([&] { return !inputs.live(0); }));
  const auto names = port_names();
  EXPECT_NE(std::find(names.begin(), names.end(), other.port_name()), names.end());
}

// Where the inputs' ports are: on a client of their own, or on the audio output's client while it plays.
enum class PortsOn { OWN_CLIENT, AUDIO_CLIENT };

class JackInputsLeaving : public JackInputs, public ::testing::WithParamInterface<PortsOn> {
 protected:
  void SetUp() override {
    JackInputs::SetUp();
    if (GetParam() != PortsOn::AUDIO_CLIENT) return;
    audio_ = midi::testing::silent_jack_output();
    ASSERT_NE(audio_, nullptr);
  }

  std::unique_ptr<platform::audio::Stream> audio_;
};

// A port whose client is going away is still listed while the client closes, and refuses connections then (a client
// made inactive is in that state). The connect does not wait for it to leave: the port is remembered as refused, our
// end of it waiting on its queue for another try, and a look at the ports offered after it left finds it gone and
// closes that end. A port that stays listed while it refuses has its refusal answered once, a moment after the
// attempt.
TEST_P(JackInputsLeaving, APortWhoseClientIsGoingAwayIsGone) {
  MidiInputs inputs({}, input_senders(queues_), nullptr, 15, nullptr);
  for (const bool goes : {true, false}) {
    SCOPED_TRACE(goes ? "the client goes" : "the client stays");
    RawClient other("kvtest-leaving");
    ASSERT_NE(other.client, nullptr);
    ASSERT_NE(other.add_port(), nullptr);
    const std::string name = other.port_name();
    ASSERT_TRUE(eventually([&] { return listed(name); }));
    jack_deactivate(other.client);
    const auto before = MidiInputs::Clock::now();
    const auto status = inputs.connect(name);
    const auto after = MidiInputs::Clock::now();
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().chain().starts_with("не удалось открыть: JACK could not connect"))
        << status.error().chain();
    EXPECT_TRUE(inputs.refused(name));
    EXPECT_EQ(inputs.spare_count(), 13u) << "our end waits on its queue";
    EXPECT_TRUE(inputs.connections().empty());
    EXPECT_TRUE(inputs.review_refusals(port_names(), before).empty()) << "no answer while it might be leaving";

    std::vector<MidiInputs::Failure> answered;
    if (goes) {
      jack_client_close(other.client);
      other.client = nullptr;
      ASSERT_TRUE(eventually([&] { return !listed(name); }));
      answered = inputs.review_refusals(port_names(), before);
      EXPECT_FALSE(inputs.refused(name));
      EXPECT_EQ(inputs.spare_count(), 14u);
    } else {
      answered = inputs.review_refusals(port_names(), after + MidiInputs::LEAVING);
      EXPECT_TRUE(inputs.refused(name));
    }
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].name, name);
    if (goes) {
      EXPECT_EQ(answered[0].error, "порт исчез");
    } else {
      EXPECT_EQ(answered[0].error, status.error().chain());
    }
    EXPECT_TRUE(inputs.review_refusals(port_names(), after + 2 * MidiInputs::LEAVING).empty()) << "answered once";
    (void)inputs.ports_changed();
  }
}

// The port layer's news of ports counts other programs' ports, not the ones this program registers and takes away
// again while it opens and closes its inputs: those would start a rescan for nothing.
TEST_P(JackInputsLeaving, OurOwnPortsComingAndGoingAreNoNews) {
  MidiInputs inputs({}, input_senders(queues_), nullptr, 15, nullptr);
  RawClient sentinel("kvtest-sentinel");
  RawClient refusing("kvtest-refusing");
  ASSERT_NE(sentinel.client, nullptr);
  ASSERT_NE(refusing.client, nullptr);
  jack_port_t* news = sentinel.add_port();
  ASSERT_NE(news, nullptr);
  ASSERT_NE(refusing.add_port(), nullptr);
  ASSERT_TRUE(eventually([&] { return listed(refusing.port_name()) && listed(sentinel.port_name()); }));
  jack_deactivate(refusing.client);
  // Until the news of the ports made so far has all come in.
  std::uint64_t before = platform::midi_port_changes();
  for (int quiet = 0; quiet < 20; ++quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (platform::midi_port_changes() != before) quiet = 0;
    before = platform::midi_port_changes();
  }

  ASSERT_TRUE(inputs.connect(client_->output_port()).ok());
  ASSERT_FALSE(inputs.connect(refusing.port_name()).ok());
  inputs.disconnect(0);
  // Other news after ours: once it is counted, ours has been looked at.
  jack_port_unregister(sentinel.client, news);
  ASSERT_TRUE(eventually([&] { return platform::midi_port_changes() != before; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(platform::midi_port_changes() - before, 1u);
}

INSTANTIATE_TEST_SUITE_P(Ports, JackInputsLeaving, ::testing::Values(PortsOn::OWN_CLIENT, PortsOn::AUDIO_CLIENT),
                         [](const ::testing::TestParamInfo<PortsOn>& info) {
                           return info.param == PortsOn::OWN_CLIENT ? "OnAClientOfTheirOwn" : "OnTheAudioClient";
                         });

TEST_F(JackInputs, TheQuestionClientClosesWithItsLastUser) {
  RawClient probe("kvtest-probe");
  ASSERT_NE(probe.client, nullptr);
  const std::string ask = "kelvane-" + std::to_string(::getpid()) + "-ask";
  {
    MidiInputs inputs({}, input_senders(queues_), nullptr, 15, nullptr);
    EXPECT_TRUE(server_has_client(probe.client, ask)) << "the inputs listen for ports through it";
    ASSERT_TRUE(inputs.connect(client_->output_port()).ok());
  }
  EXPECT_FALSE(server_has_client(probe.client, ask));
  // A question alone opens it and closes it again.
  EXPECT_FALSE(port_names().empty());
  EXPECT_FALSE(server_has_client(probe.client, ask));
}

}  // namespace
}  // namespace midi
