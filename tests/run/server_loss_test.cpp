// The JACK server going away under `kelvane run` and `kelvane sine`: a private server is started and killed; the
// program must say so once, close without crashing and, for run, save the project and the plug-in states.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <jack/jack.h>

#include <filesystem>
#include <thread>

#include "platform/child_process.h"
#include "project/config.h"
#include "tests/run/private_server.h"
#include "tests/run/running_kelvane.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMidiSeq = "/usr/bin/jack_midiseq";
constexpr const char* kKeys = "kvlosskeys";

// Counts occurrences that do not overlap: the search goes on behind each hit, so "aa" is found
// twice in "aaaa". `part` must not be empty, or the search would never move on.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Whether the server is stopped before `q` is typed or after kelvane has answered it.
enum class When { WhilePlaying, WhileClosing };

struct LossCase {
  const char* name;
  int signal;
  When when;
};

class ServerLoss : public ::testing::TestWithParam<LossCase> {
 protected:
  void SetUp() override { dir_ = fresh_temp_dir("server-loss"); }
  void TearDown() override { fs::remove_all(dir_); }

  // The process id and the case name keep servers of parallel runs and of different cases apart,
  // as in "kvloss-1234-kill" for process 1234.
  std::string server_name() const { return fmt::format("kvloss-{}-{}", ::getpid(), GetParam().name); }

  fs::path dir_;
};

constexpr const char* kStreamError = "Ошибка аудиоустройства:";

TEST_P(ServerLoss, RunClosesSavesAndExitsCleanly) {
  KELVANE_REQUIRE(fs::exists(kJackd) && fs::exists(kMidiSeq), "needs jackd and jack_midiseq (jackd2)");
  PrivateServer server(server_name());
  ASSERT_TRUE(server.start()) << "the private JACK server did not start";
  // A MIDI source, so that a MIDI input client of kelvane's lives on the server too.
  auto keys = platform::ChildProcess::spawn(kMidiSeq, {kKeys, "24000", "0", "60", "2000"},
                                            {platform::Stream::Discard, platform::Stream::Discard,
                                             platform::Stream::Discard});
  ASSERT_TRUE(keys.ok());

  config::Config project;
  project.audio.host = "JACK";
  project.audio.device = "system";
  project.audio.input = false;
  project.midi.inputs = {std::string(kKeys) + ":out"};
  project.slots.resize(1);
  project.slots[0].instrument = (build_dir() / "tests" / "plugins" / "test-synth.so").string();
  project.slots[0].midi_channels = {1};
  const auto path = dir_ / "kelvane.config.json";
  ASSERT_TRUE(config::save(path, project).ok());

  // Declared after the server and the MIDI source, so when a failed ASSERT leaves the test early,
  // kelvane is killed before those two are destroyed.
  RunningKelvane kelvane({"run", "--config", path.string()});
  ASSERT_TRUE(kelvane.wait_for(fmt::format("MIDI-вход открыт: {}:out", kKeys))) << kelvane.out();
  // Neither value is set in the project written above, so finding both in the file at the end
  // shows that kelvane saved it after the loss. Only the answer to the second command is awaited,
  // as the two lines go in by one write, volume first.
  kelvane.type("v 1 -3\nm 1\n");
  ASSERT_TRUE(kelvane.wait_for("Слот 1: mute")) << kelvane.out();

  if (GetParam().when == When::WhilePlaying) {
    server.stop(GetParam().signal);
    ASSERT_TRUE(kelvane.wait_for(kStreamError)) << kelvane.out();
    // The next look at the MIDI ports, which once freed the lost clients under the engine.
    ASSERT_TRUE(kelvane.wait_for(fmt::format("MIDI-вход отключён: {}:out", kKeys))) << kelvane.out();
    kelvane.type("q\n");
  } else {
    // The closing message must be seen before the signal is sent; otherwise the server could go
    // while kelvane is still playing, which is the other case.
    kelvane.type("q\n");
    ASSERT_TRUE(kelvane.wait_for("Выход…")) << kelvane.out();
    server.stop(GetParam().signal);
  }
  // A successful wait also joins the output readers, so the counts below see everything that was
  // printed.
  auto code = kelvane.wait_exit(15s);
  ASSERT_TRUE(code.has_value()) << "still running:\n" << kelvane.out();
  EXPECT_EQ(*code, 0) << kelvane.out();
  EXPECT_NE(kelvane.out().find("Сохранено: звук 1 плагинов и проект"), std::string::npos) << kelvane.out();
  // During closing the loss may go unnoticed, so no message is accepted as well as one; while
  // playing there must be exactly one.
  if (GetParam().when == When::WhilePlaying) EXPECT_EQ(count(kelvane.out(), kStreamError), 1u) << kelvane.out();
  else EXPECT_LE(count(kelvane.out(), kStreamError), 1u) << kelvane.out();
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  // An exact comparison of floats works here because -3 has an exact binary form.
  EXPECT_EQ(saved->config.slots[0].volume_db, -3.0f);
  EXPECT_TRUE(saved->config.slots[0].mute);
  EXPECT_TRUE(fs::exists(dir_ / "state" / "slot01-instrument.json"));
}

// The case names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Signals, ServerLoss,
                         ::testing::Values(LossCase{"kill", SIGKILL, When::WhilePlaying},
                                           LossCase{"term", SIGTERM, When::WhilePlaying},
                                           LossCase{"kill_closing", SIGKILL, When::WhileClosing}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is the signal that stops the server.
class ToneServerLoss : public ::testing::TestWithParam<int> {};

TEST_P(ToneServerLoss, SineStopsWithAnError) {
  KELVANE_REQUIRE(fs::exists(kJackd), "needs jackd");
  PrivateServer server(fmt::format("kvloss-{}-sine{}", ::getpid(), GetParam()));
  ASSERT_TRUE(server.start()) << "the private JACK server did not start";
  // The tone is far longer than the waits: at most 20 s for the start message and 15 s for the
  // exit make 35 s, so an exit in time cannot be the tone simply running out after 60 s.
  RunningKelvane sine({"sine", "--seconds", "60"});
  ASSERT_TRUE(sine.wait_for("Синус 440 Гц")) << sine.out();
  server.stop(GetParam());
  auto code = sine.wait_exit(15s);
  ASSERT_TRUE(code.has_value()) << "still playing:\n" << sine.out();
  // Unlike `run`, which still ends with 0 after losing the server, `sine` must report the loss in
  // its exit code.
  EXPECT_EQ(*code, 1) << sine.out();
  // The line break in the searched text matters: without it, "ошибок 12" would match too.
  EXPECT_NE(sine.out().find("ошибок 1\n"), std::string::npos) << "the fault counted once:\n" << sine.out();
}

INSTANTIATE_TEST_SUITE_P(Signals, ToneServerLoss, ::testing::Values(SIGKILL, SIGTERM));

}  // namespace
}  // namespace kelvane::testing
