#include "host/tick.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "host/log.h"
#include "midi/tests/jack_midi_client.h"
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
}

}  // namespace
}  // namespace kelvane::run
