// `kelvane run --selftest` as ./scripts/kelvane runs it, through scripts/with-jack: with no JACK server the script
// starts one for the run and leaves none behind; a server that already runs is used and left running.

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <jack/jack.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kJackd = "/usr/bin/jackd";
// The default instrument of a new project.
const fs::path kDefaultInstrument = "/usr/lib/vst/ZynAddSubFX.so";
constexpr const char* kStarted = "JACK-сервера не было — запущен свой на время работы";
constexpr const char* kPassed = "Самопроверка пройдена.";

void quiet(const char*) {}

// Whether the JACK server of JACK_DEFAULT_SERVER answers.
bool server_answers() {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_client_t* probe = jack_client_open("kvfirst-probe", JackNoStartServer, nullptr);
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

// Whether some jackd process runs a server of that name.
bool jackd_named(const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    if (args.empty() || fs::path(args[0]).filename() != "jackd") continue;
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
      if (args[i] == "-n" && args[i + 1] == name) return true;
  }
  return false;
}

struct Finished {
  int code = -1;
  std::string out;  // standard output and error
};

// scripts/with-jack running `kelvane run --selftest` on a new project in a folder of its own.
Finished selftest_through_script(const fs::path& dir) {
  const std::vector<std::string> args = {
      "-c", "exec scripts/with-jack \"$@\" 2>&1", "with-jack", (build_dir() / "app" / "kelvane").string(),
      "run", "--selftest", "--config", (dir / "kelvane.config.json").string()};
  platform::ChildOptions options;
  options.input = platform::Stream::Discard;
  options.output = platform::Stream::Pipe;
  auto child = platform::ChildProcess::spawn("bash", args, options);
  EXPECT_TRUE(child.ok()) << child.error().chain();
  if (!child.ok()) return {};
  Finished finished;
  auto out = child->output().read_to_end();
  if (out.ok()) finished.out = std::move(*out);
  auto code = child->wait();
  if (code.ok()) finished.code = *code;
  return finished;
}

// Points JACK_DEFAULT_SERVER elsewhere for one test.
class ServerName {
 public:
  explicit ServerName(const std::string& name) {
    if (const char* server = std::getenv("JACK_DEFAULT_SERVER")) saved_ = server;
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  }
  ~ServerName() {
    if (saved_) setenv("JACK_DEFAULT_SERVER", saved_->c_str(), 1);
    else unsetenv("JACK_DEFAULT_SERVER");
  }

 private:
  std::optional<std::string> saved_;
};

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    KELVANE_REQUIRE(fs::exists(kJackd), "needs jackd (jackd2)");
    KELVANE_REQUIRE(fs::exists(kDefaultInstrument), "needs the default instrument (zynaddsubfx-vst)");
    dir_ = fresh_temp_dir("first-run");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
};

TEST_F(FirstRun, WithoutServerOneRunsForTheSelfTestAndIsGoneAfter) {
  const std::string name = fmt::format("kvfirst-{}", ::getpid());
  ServerName server(name);
  ASSERT_FALSE(server_answers());

  const Finished run = selftest_through_script(dir_);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find(kStarted), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(kPassed), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ZynAddSubFX"), std::string::npos) << run.out;
  const bool has_card = fs::exists("/proc/asound/cards") && std::ifstream("/proc/asound/cards").peek() == ' ';
  if (!has_card) {
    EXPECT_NE(run.out.find("с драйвером dummy: звуковой карты нет, звука не будет, но индикаторы и строка состояния "
                           "работают"),
              std::string::npos)
        << run.out;
  }

  EXPECT_FALSE(server_answers());
  EXPECT_FALSE(jackd_named(name));
}

TEST_F(FirstRun, RunningServerIsUsedAndLeftRunning) {
  KELVANE_REQUIRE(server_answers(), "needs a running JACK server");

  const Finished run = selftest_through_script(dir_);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out.find(kStarted), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(kPassed), std::string::npos) << run.out;

  EXPECT_TRUE(server_answers());
}

}  // namespace
}  // namespace kelvane::testing
