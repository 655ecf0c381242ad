#include "host/tick.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <span>
#include <thread>

#include "host/log.h"
#include "midi/tests/jack_midi_client.h"
#include "midi/tests/jack_server.h"
#include "tests/support/environment.h"

namespace kelvane::run {
namespace {

using namespace std::chrono_literals;

TEST(ReportCounters, RemembersWhatItReported) {
  engine::audio::EngineStats stats;
  engine::queue::MidiInStats midi;
  SeenCounters seen;
  stats.overloads = 3;
  stats.late_callbacks = 2;
  midi.dropped = 5;
  report_counters(seen, stats, midi, "");
  EXPECT_EQ(seen.overloads, 3u);
  EXPECT_EQ(seen.xruns, 2u);
  EXPECT_EQ(seen.dropped, 5u);
  EXPECT_EQ(seen.overflows, 0u);
  midi.dropped_critical = 1;
  report_counters(seen, stats, midi, "");
  EXPECT_EQ(seen.overflows, 1u);
}

TEST(ReportCounters, SaysTheFirstStreamErrorOnce) {
  engine::audio::EngineStats stats;
  engine::queue::MidiInStats midi;
  SeenCounters seen;
  say("-- stream --");
  report_counters(seen, stats, midi, "");
  stats.stream_errors = 1;
  report_counters(seen, stats, midi, "JACK server gone");
  report_counters(seen, stats, midi, "JACK server gone");
  stats.stream_errors = 7;
  report_counters(seen, stats, midi, "again");
  EXPECT_EQ(seen.stream_errors, 7u);
  auto log = messages();
  auto it = std::find(log.rbegin(), log.rend(), "-- stream --");
  ASSERT_NE(it, log.rend());
  std::vector<std::string> said(it.base(), log.end());
  EXPECT_EQ(said, std::vector<std::string>{"Ошибка аудиоустройства: JACK server gone — звук может прерываться или пропасть"});
}

TEST(ChannelsText, ListsSetBitsOrDash) {
  EXPECT_EQ(channels_text(0), "—");
  EXPECT_EQ(channels_text(1u << 9), "10");
  EXPECT_EQ(channels_text(1u | 1u << 9 | 1u << 15), "1,10,16");
  EXPECT_EQ(channels_text(0xFFFF0000u), "—");
}

TEST(ChannelActivity, HoldsForThreeSecondsThenClears) {
  engine::queue::MidiInStats midi;
  ChannelActivity activity;
  auto t0 = TickClock::now();
  midi.channels = 1u << 9;
  update_activity(activity, midi, t0);
  EXPECT_EQ(activity.recent, 1u << 9);
  EXPECT_EQ(midi.channels.load(), 0u);  // taken
  midi.channels = 1u;
  update_activity(activity, midi, t0 + 1s);
  EXPECT_EQ(activity.recent, 1u | 1u << 9);
  update_activity(activity, midi, t0 + 4s);  // exactly 3 s since the last activity: kept
  EXPECT_EQ(activity.recent, 1u | 1u << 9);
  update_activity(activity, midi, t0 + 4s + 1ms);
  EXPECT_EQ(activity.recent, 0u);
}

std::vector<engine::queue::MidiSender> input_senders(engine::queue::MidiQueues& queues) {
  return {std::make_move_iterator(queues.senders.begin()),
          std::make_move_iterator(queues.senders.begin() + engine::queue::INPUT_PORT_QUEUES)};
}

// The port layer's names with or without the one given.
std::vector<std::string> names_without(const std::string& port) {
  auto names = midi::port_names();
  names.erase(std::remove(names.begin(), names.end(), port), names.end());
  return names;
}

TEST(RescanPorts, OpensLosesAndReopensOnTheFreedQueue) {
  auto client = midi::testing::JackMidiClient::open("rescan");
  KELVANE_REQUIRE(client != nullptr, "needs a running JACK server");
  auto port = client->output_port();
  auto queues = engine::queue::make_midi_queues();
  midi::MidiInputs inputs({port}, input_senders(queues), nullptr, 15, nullptr);
  engine::audio::EngineStats stats;

  auto names = midi::port_names();
  ASSERT_NE(std::find(names.begin(), names.end(), port), names.end());
  ASSERT_TRUE(rescan_ports(inputs, names, stats));
  EXPECT_EQ(messages().back(), "MIDI-вход открыт: " + port);
  auto open = open_ports(inputs);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].index, 0);
  EXPECT_EQ(open[0].name, port);

  EXPECT_FALSE(rescan_ports(inputs, names, stats));  // nothing changed

  midi::KEYS_DOWN[1] = 0x10;
  ASSERT_TRUE(rescan_ports(inputs, names_without(port), stats));
  EXPECT_EQ(messages().back(), "MIDI-вход отключён: " + port + " — все ноты погашены");
  EXPECT_TRUE(stats.release_all.load());
  EXPECT_TRUE(stats.centre_wheels.load()) << "the keyboard lost can no longer bring its wheel back";
  EXPECT_EQ(midi::KEYS_DOWN[1].load(), 0u);
  EXPECT_TRUE(inputs.connections().empty());

  ASSERT_TRUE(rescan_ports(inputs, names, stats));
  open = open_ports(inputs);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].index, 0);  // the freed queue is handed out again
}

TEST(RescanPorts, AClientThatGoesAwayIsLost) {
  auto client = midi::testing::JackMidiClient::open("unplug");
  KELVANE_REQUIRE(client != nullptr, "needs a running JACK server");
  auto port = client->output_port();
  auto queues = engine::queue::make_midi_queues();
  midi::MidiInputs inputs({port}, input_senders(queues), nullptr, 15, nullptr);
  engine::audio::EngineStats stats;
  ASSERT_TRUE(rescan_ports(inputs, midi::port_names(), stats));
  ASSERT_EQ(inputs.connections().size(), 1u);
  client.reset();
  EXPECT_TRUE(rescan_ports(inputs, midi::port_names(), stats));
  EXPECT_TRUE(inputs.connections().empty());
  EXPECT_TRUE(stats.release_all.load());
  EXPECT_TRUE(stats.centre_wheels.load());
}

TEST(RescanPorts, APortGoneAndBackUnderItsNameBetweenTwoRescansIsOpenedAgain) {
  const std::string name = "kvtest-replug-" + std::to_string(::getpid());
  jack_client_t* keys = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
  KELVANE_REQUIRE(keys != nullptr, "needs a running JACK server");
  ASSERT_EQ(jack_activate(keys), 0);
  auto add_port = [&] { return jack_port_register(keys, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0); };
  jack_port_t* port = add_port();
  const std::string port_name = name + ":out";
  auto queues = engine::queue::make_midi_queues();
  midi::MidiInputs inputs({port_name}, input_senders(queues), nullptr, 15, nullptr);
  engine::audio::EngineStats stats;
  ASSERT_TRUE(rescan_ports(inputs, midi::port_names(), stats));
  ASSERT_EQ(inputs.connections().size(), 1u);

  jack_port_unregister(keys, port);
  port = add_port();
  // Until the server has dropped the connection to the port that went.
  for (auto end = std::chrono::steady_clock::now() + 20s; inputs.live(0) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  const auto names = midi::port_names();
  ASSERT_NE(std::find(names.begin(), names.end(), port_name), names.end());
  say("-- back --");
  EXPECT_TRUE(rescan_ports(inputs, names, stats));
  const auto said = messages();
  const auto back = std::find(said.begin(), said.end(), "-- back --");
  ASSERT_NE(back, said.end());
  EXPECT_EQ(std::vector<std::string>(back + 1, said.end()),
            (std::vector<std::string>{"MIDI-вход отключён: " + port_name + " — все ноты погашены",
                                      "MIDI-вход открыт: " + port_name}));
  EXPECT_TRUE(stats.release_all.load());
  ASSERT_EQ(inputs.connections().size(), 1u);
  EXPECT_TRUE(inputs.live(0));
  EXPECT_EQ(jack_port_connected(port), 1);
  inputs.close_all();
  jack_client_close(keys);
}

// The same on the ALSA sequencer, where the machine has one: a port of a sequencer client of the test's own goes and
// a new one of the same name and address comes before the next rescan.
TEST(RescanPorts, AnAlsaPortGoneAndBackUnderItsNameBetweenTwoRescansIsOpenedAgain) {
  if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq: the snd-seq and snd-seq-dummy modules are "
                    "not loaded); the MIDI ports are JACK's here";
  }
  snd_seq_t* seq = nullptr;
  ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
  const std::string client = "kvtest-replug-" + std::to_string(::getpid());
  snd_seq_set_client_name(seq, client.c_str());
  auto add_port = [&] {
    return snd_seq_create_simple_port(seq, "keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  };
  int port = add_port();
  ASSERT_GE(port, 0);
  auto queues = engine::queue::make_midi_queues();
  midi::MidiInputs inputs({client}, input_senders(queues), nullptr, 15, nullptr);
  engine::audio::EngineStats stats;
  ASSERT_TRUE(rescan_ports(inputs, midi::port_names(), stats));
  ASSERT_EQ(inputs.connections().size(), 1u);
  const std::string port_name = inputs.connections()[0].name;
  ASSERT_TRUE(inputs.live(0));

  (void)inputs.ports_changed();
  ASSERT_GE(snd_seq_delete_simple_port(seq, port), 0);
  port = add_port();
  ASSERT_GE(port, 0);
  // The sequencer's announcements tell of it; the name is the same, the connection is gone.
  for (auto end = std::chrono::steady_clock::now() + 5s; !inputs.ports_changed() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(inputs.live(0));
  const auto names = midi::port_names();
  ASSERT_NE(std::find(names.begin(), names.end(), port_name), names.end());
  EXPECT_TRUE(rescan_ports(inputs, names, stats));
  ASSERT_EQ(inputs.connections().size(), 1u);
  EXPECT_TRUE(inputs.live(0));
  inputs.close_all();
  snd_seq_close(seq);
}

TEST(RescanPorts, AMissingWantedPortIsReportedAtEveryRescan) {
  auto queues = engine::queue::make_midi_queues();
  midi::MidiInputs inputs({}, input_senders(queues), nullptr, 15, nullptr);
  engine::audio::EngineStats stats;
  std::vector<std::string> names{"kvtest-gone-client:out"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(rescan_ports(inputs, names, stats));
    EXPECT_EQ(messages().back(), "MIDI-вход kvtest-gone-client:out не открылся: порт исчез");
  }
  EXPECT_FALSE(stats.release_all.load());
  EXPECT_FALSE(stats.centre_wheels.load());
}

// What was said since `mark` was.
std::vector<std::string> said_since(const std::string& mark) {
  const auto said = messages();
  const auto at = std::find(said.rbegin(), said.rend(), mark);
  if (at == said.rend()) return {"(no mark " + mark + ")"};
  return {at.base(), said.end()};
}

// Waits, with a generous limit, until `done` holds.
template <typename Condition>
bool eventually(Condition done) {
  const auto end = std::chrono::steady_clock::now() + midi::testing::SERVER_PATIENCE;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool offered(const std::string& port) {
  const auto names = midi::port_names();
  return std::find(names.begin(), names.end(), port) != names.end();
}

// A client of the test's own with one MIDI output port. Made inactive, it stays listed and refuses every connection.
struct Peer {
  explicit Peer(const std::string& tag) {
    const std::string name = tag + "-" + std::to_string(::getpid());
    client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client == nullptr) return;
    jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_activate(client);
  }
  ~Peer() { close(); }
  void close() {
    if (client != nullptr) jack_client_close(client);
    client = nullptr;
  }
  std::string port_name() const { return std::string(jack_get_client_name(client)) + ":out"; }
  jack_client_t* client = nullptr;
};

// Where the inputs' ports are: on a client of their own, or on the audio output's client while it plays.
enum class PortsOn { OWN_CLIENT, AUDIO_CLIENT };

std::string ports_on_name(PortsOn on) { return on == PortsOn::OWN_CLIENT ? "OnAClientOfTheirOwn" : "OnTheAudioClient"; }

// A peer that refuses, and the inputs that want it.
class RefusingPort {
 protected:
  void start(PortsOn on) {
    peer_ = std::make_unique<Peer>("kvtest-refusing");
    KELVANE_REQUIRE(peer_->client != nullptr, "needs a running JACK server");
    if (on == PortsOn::AUDIO_CLIENT) {
      audio_ = midi::testing::silent_jack_output();
      ASSERT_NE(audio_, nullptr);
    }
    port_ = peer_->port_name();
    inputs_.emplace(std::vector<std::string>{port_}, input_senders(queues_), nullptr, 15, nullptr);
    ASSERT_TRUE(eventually([&] { return offered(port_); }));
    jack_deactivate(peer_->client);
  }

  void TearDownInputs() {
    inputs_.reset();
    audio_.reset();
    peer_.reset();
  }

  bool rescan() { return rescan_ports(*inputs_, midi::port_names(), stats_); }

  std::unique_ptr<platform::audio::Stream> audio_;
  std::unique_ptr<Peer> peer_;
  std::string port_;
  engine::queue::MidiQueues queues_ = engine::queue::make_midi_queues();
  std::optional<midi::MidiInputs> inputs_;
  engine::audio::EngineStats stats_;
};

// What gives a port that refused another try.
enum class Retry { ANOTHER_PORT_COMES, ANOTHER_PORT_GOES, THE_PLAYER_ASKS };

class RefusingPortRetry : public RefusingPort, public ::testing::TestWithParam<std::tuple<PortsOn, Retry>> {
 protected:
  void TearDown() override { TearDownInputs(); }
};

// A port that stays listed and refuses every connection is tried once and told once, at a later rescan (it might
// have been leaving); it leaves none of our ports behind. It is not tried again while the ports offered stay as they
// are, even once it would accept, until another port comes or goes, or the player asks.
TEST_P(RefusingPortRetry, IsToldOnceAndTriedAgainOnlyWhenThePortsChangeOrThePlayerAsks) {
  const auto [on, retry] = GetParam();
  std::unique_ptr<Peer> another;
  if (retry == Retry::ANOTHER_PORT_GOES) {
    another = std::make_unique<Peer>("kvtest-another");
    ASSERT_NE(another->client, nullptr);
  }
  start(on);
  if (HasFatalFailure() || IsSkipped()) return;
  if (another) {
    ASSERT_TRUE(eventually([&] { return offered(another->port_name()); }));
  }

  say("-- refused --");
  rescan();
  EXPECT_EQ(said_since("-- refused --"), std::vector<std::string>{}) << "told before it could have left";
  EXPECT_TRUE(inputs_->connections().empty());
  // Past the moment a port going away is given, and several rescans more.
  std::this_thread::sleep_for(midi::MidiInputs::LEAVING + 50ms);
  for (int i = 0; i < 4; ++i) rescan();
  const auto told = said_since("-- refused --");
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_TRUE(told[0].starts_with("MIDI-вход " + port_ + " не открылся: не удалось открыть: JACK could not connect"))
      << told[0];
  EXPECT_TRUE(inputs_->connections().empty());
  EXPECT_EQ(inputs_->spare_count(), 14u);
  EXPECT_EQ(midi::testing::midi_inputs_on_server(peer_->client), 0u) << "a refused attempt takes its port away again";

  // It would accept now; nothing else changed, so it is not tried.
  ASSERT_EQ(jack_activate(peer_->client), 0);
  say("-- accepts --");
  rescan();
  EXPECT_EQ(said_since("-- accepts --"), std::vector<std::string>{});
  EXPECT_TRUE(inputs_->connections().empty());

  switch (retry) {
    case Retry::ANOTHER_PORT_COMES:
      another = std::make_unique<Peer>("kvtest-another");
      ASSERT_NE(another->client, nullptr);
      ASSERT_TRUE(eventually([&] { return offered(another->port_name()); }));
      break;
    case Retry::ANOTHER_PORT_GOES: {
      const std::string gone = another->port_name();
      another.reset();
      ASSERT_TRUE(eventually([&] { return !offered(gone); }));
      break;
    }
    case Retry::THE_PLAYER_ASKS:
      inputs_->forget_refusals();
      break;
  }
  say("-- again --");
  EXPECT_TRUE(rescan());
  EXPECT_EQ(said_since("-- again --"), std::vector<std::string>{"MIDI-вход открыт: " + port_});
  ASSERT_EQ(inputs_->connections().size(), 1u);
  EXPECT_EQ(midi::testing::midi_inputs_on_server(peer_->client), 1u);
  inputs_->close_all();
}

INSTANTIATE_TEST_SUITE_P(Ports, RefusingPortRetry,
                         ::testing::Combine(::testing::Values(PortsOn::OWN_CLIENT, PortsOn::AUDIO_CLIENT),
                                            ::testing::Values(Retry::ANOTHER_PORT_COMES, Retry::ANOTHER_PORT_GOES,
                                                              Retry::THE_PLAYER_ASKS)),
                         [](const ::testing::TestParamInfo<std::tuple<PortsOn, Retry>>& info) {
                           const Retry retry = std::get<1>(info.param);
                           return ports_on_name(std::get<0>(info.param)) +
                                  (retry == Retry::ANOTHER_PORT_COMES  ? "_AnotherPortComes"
                                   : retry == Retry::ANOTHER_PORT_GOES ? "_AnotherPortGoes"
                                                                       : "_ThePlayerAsks");
                         });

class RefusingPortLeaving : public RefusingPort, public ::testing::TestWithParam<PortsOn> {
 protected:
  void TearDown() override { TearDownInputs(); }
};

// A port whose client is going away refuses while it is still listed. The rescan that tried it returns without
// waiting for it to leave (the peer closes only after that rescan), and the next rescan finds it gone and says so.
TEST_P(RefusingPortLeaving, IsToldGoneAtTheNextRescan) {
  start(GetParam());
  if (HasFatalFailure() || IsSkipped()) return;
  say("-- leaving --");
  rescan();
  EXPECT_EQ(said_since("-- leaving --"), std::vector<std::string>{});
  peer_->close();
  ASSERT_TRUE(eventually([&] { return !offered(port_); }));
  rescan();
  rescan();
  EXPECT_EQ(said_since("-- leaving --"), std::vector<std::string>{"MIDI-вход " + port_ + " не открылся: порт исчез"});
  EXPECT_FALSE(inputs_->refused(port_));
  EXPECT_TRUE(inputs_->connections().empty());
  EXPECT_EQ(inputs_->spare_count(), 14u);
}

INSTANTIATE_TEST_SUITE_P(Ports, RefusingPortLeaving, ::testing::Values(PortsOn::OWN_CLIENT, PortsOn::AUDIO_CLIENT),
                         [](const ::testing::TestParamInfo<PortsOn>& info) { return ports_on_name(info.param); });

}  // namespace
}  // namespace kelvane::run
