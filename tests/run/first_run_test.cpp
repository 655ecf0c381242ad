// kelvane as ./scripts/kelvane runs it, through scripts/with-jack: with no JACK server the script starts one for the
// run and leaves none behind, but none for a command line the program refuses; a server that already runs is used
// and left running; the user's project, plug-in states and logs stay in the user's own folder, out of the build.

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <jack/jack.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "project/config.h"
#include "tests/run/running_kelvane.h"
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

// scripts/with-jack running kelvane with the arguments to its end, standard input empty; `shell` runs first (to
// change the environment).
Finished through_script(const std::vector<std::string>& kelvane_args, const std::string& shell = "") {
  std::vector<std::string> args = {"-c", shell + "exec scripts/with-jack \"$@\" 2>&1", "with-jack",
                                   (build_dir() / "app" / "kelvane").string()};
  args.insert(args.end(), kelvane_args.begin(), kelvane_args.end());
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

// scripts/with-jack running `kelvane run --selftest` on a new project in a folder of its own.
Finished selftest_through_script(const fs::path& dir) {
  return through_script({"run", "--selftest", "--config", (dir / "kelvane.config.json").string()});
}

// Sets an environment variable for one test.
class Variable {
 public:
  Variable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) saved_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~Variable() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A server name of its own, which no server has yet.
std::string fresh_server_name() {
  static int count = 0;
  return fmt::format("kvfirst-{}-{}", ::getpid(), ++count);
}

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    KELVANE_REQUIRE(fs::exists(kJackd), "needs jackd (jackd2)");
    KELVANE_REQUIRE(fs::exists(kDefaultInstrument), "needs the default instrument (zynaddsubfx-vst)");
    dir_ = fresh_temp_dir("first-run");
    // The user's folder of every run here: never the real one.
    config_home_.emplace("XDG_CONFIG_HOME", (dir_ / "config").string());
  }
  void TearDown() override {
    config_home_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path user_project() const { return dir_ / "config" / "kelvane" / "kelvane.config.json"; }

  fs::path dir_;
  std::optional<Variable> config_home_;
};

TEST_F(FirstRun, WithoutServerOneRunsForTheSelfTestAndIsGoneAfter) {
  const std::string name = fresh_server_name();
  Variable server("JACK_DEFAULT_SERVER", name);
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

// `devices` lists what `run` would play through: without a server the script starts one for the listing too.
TEST_F(FirstRun, DevicesGetAServerOfTheirOwn) {
  const std::string name = fresh_server_name();
  Variable server("JACK_DEFAULT_SERVER", name);
  ASSERT_FALSE(server_answers());

  const Finished run = through_script({"devices"});
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find(kStarted), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[JACK]\n  "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("не отвечает"), std::string::npos) << run.out;

  EXPECT_FALSE(server_answers());
  EXPECT_FALSE(jackd_named(name));
}

// A command line the program refuses, or a window with no display to open on, ends with the program's error and
// starts no server.
TEST_F(FirstRun, NoServerForACommandLineTheProgramRefuses) {
  const std::string name = fresh_server_name();
  Variable server("JACK_DEFAULT_SERVER", name);
  ASSERT_FALSE(server_answers());
  struct Case {
    std::vector<std::string> args;
    std::string shell;
    std::string error;
  };
  const Case cases[] = {
      {{"run", "--bogus"}, "", "ошибка: неизвестный параметр «--bogus»\n"},
      {{"gui", "--foo"}, "", "ошибка: неизвестный параметр «--foo»: gui [--config ФАЙЛ]"},
      {{"sine", "--pair", "0"}, "", "ошибка: --pair начинается с 1\n"},
      {{"gui"}, "unset DISPLAY WAYLAND_DISPLAY; ", "ошибка: окно не открылось: "},
      {{}, "unset DISPLAY WAYLAND_DISPLAY; ", "ошибка: окно не открылось: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.shell, fmt::join(c.args, " ")));
    const Finished run = through_script(c.args, c.shell);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(kStarted), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ошибка:"), run.out.rfind("ошибка:")) << "said once: " << run.out;
    EXPECT_FALSE(jackd_named(name));
  }
}

// Runs `kelvane run` through the script with a program at `program`, ends it with "q" and answers what it said.
std::string run_and_quit(const fs::path& program, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {program.string(), "run"});
  RunningKelvane kelvane(args, "scripts/with-jack");
  EXPECT_TRUE(kelvane.wait_for("Загружено плагинов:", std::chrono::seconds(60))) << kelvane.out() << kelvane.err();
  kelvane.type("q\n");
  EXPECT_EQ(kelvane.wait_exit(std::chrono::seconds(60)), std::optional<int>(0)) << kelvane.out() << kelvane.err();
  return kelvane.out();
}

// A program folder made anew as a build makes it: the program, linked from the build where the file system allows.
fs::path program_in(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path program = folder / "kelvane";
  std::error_code linked;
  fs::create_hard_link(build_dir() / "app" / "kelvane", program, linked);
  if (linked) fs::copy_file(build_dir() / "app" / "kelvane", program);
  return program;
}

// The script keeps the project, the plug-in states and the logs in the user's folder: a build folder removed and
// made again loses none of them, and --config still names another project.
TEST_F(FirstRun, TheWorkOutlivesTheBuildFolder) {
  KELVANE_REQUIRE(server_answers(), "needs a running JACK server");
  const fs::path build = build_dir() / "tests" / "run" / fmt::format("first-hour-{}", ::getpid());
  fs::remove_all(build);

  run_and_quit(program_in(build / "app"));
  const fs::path home = user_project().parent_path();
  ASSERT_TRUE(fs::exists(user_project()));
  EXPECT_TRUE(fs::exists(home / "state" / "slot01-instrument.json"));
  EXPECT_TRUE(fs::is_directory(home / "logs"));
  EXPECT_FALSE(fs::exists(build / "app" / "kelvane.config.json"));
  EXPECT_FALSE(fs::exists(build / "app" / "state"));
  EXPECT_FALSE(fs::exists(build / "app" / "logs"));

  // The user names slot 1; the build goes and comes back.
  auto project = config::load(user_project());
  ASSERT_TRUE(project.ok()) << project.error().chain();
  ASSERT_FALSE(project->config.slots.empty());
  project->config.slots[0].name = "Мой синтезатор";
  ASSERT_TRUE(config::save(user_project(), project->config).ok());
  fs::remove_all(build);
  const std::string said = run_and_quit(program_in(build / "app"));
  EXPECT_NE(said.find("Сохранено: звук 1 плагинов и проект " + user_project().string()), std::string::npos) << said;
  auto kept = config::load(user_project());
  ASSERT_TRUE(kept.ok()) << kept.error().chain();
  EXPECT_EQ(kept->config.slots.at(0).name, "Мой синтезатор");
  EXPECT_TRUE(fs::exists(home / "state" / "slot01-instrument.json"));

  // --config wins over the user's folder.
  const fs::path other = dir_ / "other" / "kelvane.config.json";
  fs::create_directories(other.parent_path());
  const auto before = fs::last_write_time(user_project());
  const std::string elsewhere = run_and_quit(program_in(build / "app"), {"--config", other.string()});
  EXPECT_NE(elsewhere.find("проект " + other.string()), std::string::npos) << elsewhere;
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(fs::last_write_time(user_project()), before);
  fs::remove_all(build);
}

// A new project asks for no editor window its instrument lacks, and one made before that was known starts without a
// word of it (the log has it); an editor that exists and cannot open is still said.
TEST_F(FirstRun, NoEditorIsAskedOfAnInstrumentWithoutOne) {
  KELVANE_REQUIRE(server_answers(), "needs a running JACK server");
  const fs::path program = build_dir() / "app" / "kelvane";
  constexpr const char* kNotOpened = "окно не открылось";

  const std::string first = run_and_quit(program);
  EXPECT_EQ(first.find(kNotOpened), std::string::npos) << first;
  auto project = config::load(user_project());
  ASSERT_TRUE(project.ok()) << project.error().chain();
  ASSERT_FALSE(project->config.slots.empty());
  EXPECT_FALSE(project->config.slots[0].open_editor);

  project->config.slots[0].open_editor = true;
  ASSERT_TRUE(config::save(user_project(), project->config).ok());
  const std::string asked = run_and_quit(program);
  EXPECT_EQ(asked.find(kNotOpened), std::string::npos) << asked;
  std::string log;
  for (const auto& file : fs::directory_iterator(user_project().parent_path() / "logs")) {
    std::ifstream in(file.path(), std::ios::binary);
    log.append(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(log.find(" INFO kelvane::run: no editor to open slot=1 plugin=ZynAddSubFX"), std::string::npos) << log;

  // The test instrument has an editor; with no display to open it on, the start says so.
  project->config.slots[0].instrument = test_plugin("test-synth");
  ASSERT_TRUE(config::save(user_project(), project->config).ok());
  Variable display("DISPLAY", "");
  const std::string failed = run_and_quit(program);
  EXPECT_NE(failed.find("Слот 1: окно не открылось — "), std::string::npos) << failed;
}

}  // namespace
}  // namespace kelvane::testing
