#include "host/tick.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "host/log.h"
#include "midi/tests/jack_midi_client.h"
#include "midi/tests/jack_server.h"
#include "platform/jack_cycle_midi.h"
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

// A client of the test's own with one MIDI output port, active from the start or, as a program that lists its port
// before it activates, not yet. While it is not active its port stays listed and refuses every connection.
struct Peer {
  explicit Peer(const std::string& tag, bool active = true) {
    const std::string name = tag + "-" + std::to_string(::getpid());
    client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client == nullptr) return;
    jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (active) jack_activate(client);
  }
  ~Peer() { close(); }
  void close() {
    if (client != nullptr) jack_client_close(client);
    client = nullptr;
  }
  std::string port_name() const { return std::string(jack_get_client_name(client)) + ":out"; }
  // Whether its port is connected to anything.
  bool connected() const { return jack_port_connected(jack_port_by_name(client, port_name().c_str())) > 0; }
  jack_client_t* client = nullptr;
};

// Whether a port is one of this program's: on a client of its own, or on the audio output's client.
bool ours(std::string_view port) {
  if (port.starts_with("kelvane-" + std::to_string(::getpid()) + "-")) return true;
  const auto cycle = platform::jack::cycle_midi();
  return cycle && cycle->owns(std::string(port));
}

// The server's news of this program's ports that come or go (on an active client), as a client of the test's own
// hears it; other programs on the server are left out.
class PortNews {
 public:
  PortNews() {
    client_ = jack_client_open(("kvtest-news-" + std::to_string(::getpid())).c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    own_ = std::string(jack_get_client_name(client_)) + ":";
    jack_set_port_registration_callback(client_, &PortNews::heard, this);
    jack_activate(client_);
  }
  ~PortNews() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  explicit operator bool() const { return client_ != nullptr; }

  // The news of the program's ports heard so far, once the news of everything done before the call has come in: the
  // server tells in order, so a port of its own that comes now is heard after all of that.
  std::optional<unsigned> settled() {
    const unsigned mark = marks_.load() + 1;
    jack_port_t* sentinel = jack_port_register(client_, "mark", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (sentinel == nullptr) return std::nullopt;
    const bool heard = eventually([&] { return marks_.load() >= mark; });
    jack_port_unregister(client_, sentinel);
    if (!heard) return std::nullopt;
    return program_.load();
  }

 private:
  static void heard(jack_port_id_t id, int registered, void* self) {
    auto* news = static_cast<PortNews*>(self);
    jack_port_t* port = jack_port_by_id(news->client_, id);
    const std::string_view name = port != nullptr ? jack_port_name(port) : "";
    if (name.starts_with(news->own_)) {
      if (registered != 0) news->marks_.fetch_add(1);
    } else if (ours(name)) {
      news->program_.fetch_add(1);
    }
  }

  jack_client_t* client_ = nullptr;
  std::string own_;
  std::atomic<unsigned> marks_{0};
  std::atomic<unsigned> program_{0};
};

// Where the inputs' ports are: on a client of their own, or on the audio output's client while it plays.
enum class PortsOn { OWN_CLIENT, AUDIO_CLIENT };

std::string ports_on_name(PortsOn on) { return on == PortsOn::OWN_CLIENT ? "OnAClientOfTheirOwn" : "OnTheAudioClient"; }

// Why the peer's port refuses: its program listed it and activates only later, or made itself inactive.
enum class Refuses { UNTIL_IT_ACTIVATES_LATE, WHILE_MADE_INACTIVE };

// A peer that refuses, and the inputs that want it.
class RefusingPort {
 protected:
  void start(PortsOn on, Refuses refuses = Refuses::WHILE_MADE_INACTIVE) {
    peer_ = std::make_unique<Peer>("kvtest-refusing", refuses == Refuses::WHILE_MADE_INACTIVE);
    KELVANE_REQUIRE(peer_->client != nullptr, "needs a running JACK server");
    if (on == PortsOn::AUDIO_CLIENT) {
      audio_ = midi::testing::silent_jack_output();
      ASSERT_NE(audio_, nullptr);
    }
    port_ = peer_->port_name();
    inputs_.emplace(std::vector<std::string>{port_}, input_senders(queues_), nullptr, 15, nullptr);
    ASSERT_TRUE(eventually([&] { return offered(port_); }));
    if (refuses == Refuses::WHILE_MADE_INACTIVE) jack_deactivate(peer_->client);
  }

  void TearDownInputs() {
    inputs_.reset();
    audio_.reset();
    peer_.reset();
  }

  bool rescan(RetryRefused retry = RetryRefused::YES) {
    return rescan_ports(*inputs_, midi::port_names(), stats_, retry);
  }

  std::unique_ptr<platform::audio::Stream> audio_;
  std::unique_ptr<Peer> peer_;
  std::string port_;
  engine::queue::MidiQueues queues_ = engine::queue::make_midi_queues();
  std::optional<midi::MidiInputs> inputs_;
  engine::audio::EngineStats stats_;
};

// The periodic rescan runs every 2 s; 30 s of it.
constexpr int RESCANS_IN_30_S = 15;

class RefusingPortRetry : public RefusingPort, public ::testing::TestWithParam<std::tuple<PortsOn, Refuses>> {
 protected:
  void TearDown() override { TearDownInputs(); }
};

// A port that stays listed and refuses every connection is tried again at every periodic rescan (driven here without
// the 2 s between them), quietly: its refusal is told once, at a later rescan than the first try (it might have been
// leaving), no try after that is said or changes the routes, and no try registers a port of ours or takes one away.
// The first rescan after its program is active connects it and says so.
TEST_P(RefusingPortRetry, IsTriedAgainQuietlyAtEveryRescanAndConnectedOnceItAccepts) {
  const auto [on, refuses] = GetParam();
  start(on, refuses);
  if (HasFatalFailure() || IsSkipped()) return;
  PortNews news;
  ASSERT_TRUE(news);

  say("-- refused --");
  EXPECT_FALSE(rescan());
  EXPECT_EQ(said_since("-- refused --"), std::vector<std::string>{}) << "told before it could have left";
  EXPECT_TRUE(inputs_->connections().empty());
  std::this_thread::sleep_for(midi::MidiInputs::LEAVING + 50ms);
  const auto before = news.settled();
  ASSERT_TRUE(before.has_value());
  for (int i = 0; i < RESCANS_IN_30_S; ++i) EXPECT_EQ(rescan(), i == 0) << "rescan " << i;
  const auto told = said_since("-- refused --");
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_TRUE(told[0].starts_with("MIDI-вход " + port_ + " не открылся: не удалось открыть: JACK could not connect"))
      << told[0];
  EXPECT_EQ(news.settled(), before) << "a try registered a port of ours or took one away";
  EXPECT_TRUE(inputs_->connections().empty());
  EXPECT_FALSE(peer_->connected());

  ASSERT_EQ(jack_activate(peer_->client), 0);
  say("-- accepts --");
  EXPECT_TRUE(rescan());
  EXPECT_EQ(said_since("-- accepts --"), std::vector<std::string>{"MIDI-вход открыт: " + port_});
  ASSERT_EQ(inputs_->connections().size(), 1u);
  EXPECT_TRUE(inputs_->live(0));
  EXPECT_TRUE(peer_->connected());
  EXPECT_EQ(inputs_->spare_count(), 13u);
  inputs_->close_all();
  EXPECT_EQ(inputs_->spare_count(), 14u);
}

INSTANTIATE_TEST_SUITE_P(Ports, RefusingPortRetry,
                         ::testing::Combine(::testing::Values(PortsOn::OWN_CLIENT, PortsOn::AUDIO_CLIENT),
                                            ::testing::Values(Refuses::UNTIL_IT_ACTIVATES_LATE,
                                                              Refuses::WHILE_MADE_INACTIVE)),
                         [](const ::testing::TestParamInfo<std::tuple<PortsOn, Refuses>>& info) {
                           return ports_on_name(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Refuses::UNTIL_IT_ACTIVATES_LATE ? "_ActivatesLate"
                                                                                               : "_MadeInactive");
                         });

class RefusingPortAsked : public RefusingPort, public ::testing::TestWithParam<PortsOn> {
 protected:
  void TearDown() override { TearDownInputs(); }
};

// News of a port between the periodic rescans brings a rescan that leaves the refused port alone. When the player
// asks, it is tried at once and its refusal, when it refuses again, told afresh once; once it accepts, the next
// rescan connects it.
TEST_P(RefusingPortAsked, IsTriedAtOnceAndToldAfresh) {
  start(GetParam());
  if (HasFatalFailure() || IsSkipped()) return;
  rescan();
  std::this_thread::sleep_for(midi::MidiInputs::LEAVING + 50ms);
  say("-- told --");
  rescan();
  ASSERT_EQ(said_since("-- told --").size(), 1u);

  ASSERT_EQ(jack_activate(peer_->client), 0);
  say("-- news --");
  EXPECT_FALSE(rescan(RetryRefused::NO));
  EXPECT_EQ(said_since("-- news --"), std::vector<std::string>{});
  EXPECT_TRUE(inputs_->connections().empty());
  ASSERT_EQ(jack_deactivate(peer_->client), 0);

  say("-- asked --");
  inputs_->forget_refusals();
  rescan();
  EXPECT_EQ(said_since("-- asked --"), std::vector<std::string>{}) << "told before it could have left";
  std::this_thread::sleep_for(midi::MidiInputs::LEAVING + 50ms);
  for (int i = 0; i < 3; ++i) rescan();
  const auto told = said_since("-- asked --");
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_TRUE(told[0].starts_with("MIDI-вход " + port_ + " не открылся: не удалось открыть: JACK could not connect"))
      << told[0];

  ASSERT_EQ(jack_activate(peer_->client), 0);
  say("-- accepts --");
  inputs_->forget_refusals();
  EXPECT_TRUE(rescan());
  EXPECT_EQ(said_since("-- accepts --"), std::vector<std::string>{"MIDI-вход открыт: " + port_});
  EXPECT_TRUE(peer_->connected());
  inputs_->close_all();
}

INSTANTIATE_TEST_SUITE_P(Ports, RefusingPortAsked, ::testing::Values(PortsOn::OWN_CLIENT, PortsOn::AUDIO_CLIENT),
                         [](const ::testing::TestParamInfo<PortsOn>& info) { return ports_on_name(info.param); });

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
