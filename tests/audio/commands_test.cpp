// `kelvane devices` and `kelvane sine` against the JACK server, as a user runs them.

#include <cstdlib>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include "app/tests/program.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

using Strings = std::vector<std::string>;

#define REQUIRE_JACK() KELVANE_REQUIRE(jack_available(), "no JACK server is running")

// Points the programs this test starts at a JACK server that does not exist.
class NoJackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a std::string before setenv runs, because the pointer from getenv
    // may stop being valid once the variable changes.
    if (const char* server = std::getenv("JACK_DEFAULT_SERVER")) saved_ = server;
    setenv("JACK_DEFAULT_SERVER", "kelvane-no-such-server", 1);
  }
  void TearDown() override {
    // Runs even when a test fails. A variable that was unset must be unset again rather than set
    // to an empty string, so that later tests in this process see the environment they would have
    // had.
    if (saved_)
      setenv("JACK_DEFAULT_SERVER", saved_->c_str(), 1);
    else
      unsetenv("JACK_DEFAULT_SERVER");
  }

 private:
  // Empty means the variable was not set at all, which TearDown treats differently from a variable
  // set to an empty string.
  std::optional<std::string> saved_;
};

TEST(DevicesCommand, ListsJackDevices) {
  REQUIRE_JACK();
  // Directions flip between the two sides: the peer's three input ports are what the program lists
  // as a device with three outputs.
  auto peer = JackPeer::open("kv-devices", 3, 0);
  ASSERT_NE(peer, nullptr);
  const auto run = run_kelvane({"devices"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("[JACK]\n")) << run.out;
  // The expected line is built from the peer because its name and the server's rate and buffer
  // size differ between runs. The newlines at both ends make the match cover a whole line.
  EXPECT_NE(run.out.find(fmt::format("\n  {} — выходов: 3, {} Гц, F32, буфер {}\n", peer->name(), peer->sample_rate(),
                                     peer->buffer_size())),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n[ALSA]\n"), std::string::npos) << run.out;
}

struct SineCase {
  unsigned ports;
  // The text given to --pair, counted from 1, unlike the port numbers in `sounding`.
  std::string pair;
  std::string outputs;            // as the command reports them
  std::vector<unsigned> sounding;  // 0-based ports that carry the tone
};

TEST(SineCommand, PlaysTheToneOnTheChosenPair) {
  REQUIRE_JACK();
  // Pair 2 of four ports is reported as outputs 3–4 and must sound on ports 2 and 3 counted from
  // 0. Pair 99 on a two-port device is not an error: it plays on the one pair there is.
  const SineCase cases[] = {{2, "1", "1–2", {0, 1}}, {2, "99", "1–2", {0, 1}}, {4, "2", "3–4", {2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair);
    auto peer = JackPeer::open("kv-sine", c.ports, 0);
    ASSERT_NE(peer, nullptr);
    const auto run = run_kelvane({"sine", "--device", peer->name(), "--seconds", "0.5", "--freq", "1000", "--level",
                                  "-6", "--pair", c.pair});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The header line also gives the buffer as a time: 256 frames at 48000 Hz, for instance, print
    // as 5.3 ms.
    const auto buffer = peer->buffer_size();
    EXPECT_TRUE(run.out.starts_with(fmt::format("JACK · {} · {} Гц · F32 · выходов {} · буфер {} ({:.1f} мс)\n"
                                                "Синус 1000 Гц, -6.0 dBFS на выходы {}, 0.5 с…\n",
                                                peer->name(), peer->sample_rate(), c.ports, buffer,
                                                buffer * 1000.0 / peer->sample_rate(), c.outputs)))
        << run.out;
    EXPECT_NE(run.out.find("\nГотово. Отдано "), std::string::npos) << run.out;

    for (unsigned port = 0; port < c.ports; ++port) {
      const auto tone = sounding(peer->recorded(port));
      // A port outside the pair must hold nothing that sounding() counts as loud. The checks below
      // need a tone to measure, so the loop moves on.
      if (std::find(c.sounding.begin(), c.sounding.end(), port) == c.sounding.end()) {
        EXPECT_TRUE(tone.empty()) << "port " << port << " should be silent";
        continue;
      }
      // Half a second was asked for, but a tenth is enough here: the test is about where the tone
      // goes and what it is, not its exact length.
      ASSERT_GT(tone.size(), peer->sample_rate() / 10) << "port " << port;
      EXPECT_NEAR(crossing_rate(tone, peer->sample_rate()), 1000.0, 5.0) << "port " << port;
      // -6 dBFS is an amplitude of 10^(-6/20), about 0.501.
      EXPECT_NEAR(peak(tone), 0.501f, 0.005f) << "port " << port;
    }
  }
}

// Needs no JACK server, as every case must fail while the options are still being read.
TEST(SineCommand, RefusesBadOptionsBeforeOpeningAnything) {
  struct Case {
    Strings args;
    std::string error;
  };
  // The large numbers sit at the edges of integer types. 9223372036854775809 is 2^63 + 1, which
  // fits an unsigned 64-bit integer and gets the range message, while 2^64 does not fit and gets
  // the parser's message. 4294967296 is 2^32, one more than 32 bits hold. Likewise 1e9 seconds is
  // read but exceeds the day's limit, and 1e60 is rejected as out of range.
  const Case cases[] = {
      {{"--freq"}, "после --freq нужно значение"},
      {{"--freq", "abc"}, "--freq: недопустимое десятичное число"},
      {{"--freq", "inf"}, "--freq должна быть конечным числом"},
      {{"--freq", "nan"}, "--freq должна быть конечным числом"},
      {{"--pair", "-1"}, "--pair: недопустимая цифра"},
      {{"--pair", ""}, "--pair: пустое значение"},
      {{"--pair", "0"}, "--pair начинается с 1"},
      {{"--pair", "9223372036854775809"}, "--pair слишком велик"},
      {{"--pair", "18446744073709551616"}, "--pair: слишком большое число"},
      {{"--rate", "4294967296"}, "--rate: слишком большое число"},
      {{"--level", "0.5"}, "--level должен быть ≤ 0 dBFS"},
      {{"--level", "nan"}, "--level должен быть ≤ 0 dBFS"},
      {{"--seconds", "inf"}, "--seconds должно быть конечным числом"},
      {{"--seconds", "1e9"}, "--seconds не больше 86400 (сутки)"},
      {{"--seconds", "1e60"}, "--seconds: число вне диапазона"},
      {{"--volume", "3"}, "неизвестный параметр «--volume»"},
  };
  for (const auto& c : cases) {
    Strings args{"sine"};
    // The case's arguments come last, so a lone "--freq" really has no value after it.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_kelvane(args);
    EXPECT_EQ(run.exit_code, 1) << c.error;
    // The whole of stderr is compared, so extra lines such as a usage text would fail the test.
    // The empty stdout shows that the header with the device was not printed either.
    EXPECT_EQ(run.err, "ошибка: " + c.error + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(SineCommand, RefusesAFrequencyAtOrAboveHalfTheRate) {
  REQUIRE_JACK();
  auto peer = JackPeer::open("kv-nyquist", 2, 0);
  ASSERT_NE(peer, nullptr);
  // The limit itself is refused: at 48000 Hz the command is given 24000, and only frequencies
  // below that would pass. The rate comes from the device, so this check needs a real peer, unlike
  // the option checks above.
  const auto half = peer->sample_rate() / 2;
  const auto run = run_kelvane({"sine", "--device", peer->name(), "--freq", std::to_string(half)});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, fmt::format("ошибка: частота тона {} Гц недопустима: нужна от 0 до меньше {} Гц (половины "
                                 "частоты {} Гц)\n",
                                 half, half, peer->sample_rate()));
  // The refusal must come before any sound reaches the device.
  EXPECT_TRUE(sounding(peer->recorded(0)).empty());
}

TEST_F(NoJackServer, SineSaysThereIsNoDevice) {
  const auto run = run_kelvane({"sine", "--seconds", "0.1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "ошибка: нет устройства вывода по умолчанию\n");
}

// An unreachable server is part of the listing rather than a failure of the command: the message
// goes to stdout under [JACK], the ALSA section still follows, and the exit code stays 0. The sine
// command exits with 1 in the same situation.
TEST_F(NoJackServer, DevicesSaysTheServerDoesNotAnswer) {
  const auto run = run_kelvane({"devices"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("[JACK]\n  ошибка: не удалось получить список устройств: сервер JACK не отвечает\n"
                                  "[ALSA]\n"))
      << run.out;
}

}  // namespace
}  // namespace kelvane::testing
