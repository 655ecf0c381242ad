// The program as a Windows user runs it: arguments from the wide command line, the audio devices the system has.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/program.h"
#include "midi/smf.h"
#include "platform/child_process.h"
#include "project/config.h"
#include "tests/support/environment.h"
#include "vst2host/tests/test_plugins.h"

namespace kelvane {
namespace {

using testing::run_kelvane;

// A name with Cyrillic letters, a space and a quote-free tail: the command line must carry it through unchanged.
TEST(WindowsProgram, DemoMidWritesToAPathOfAnyLetters) {
  const auto dir = testing::fresh_temp_dir("demo-mid");
  const auto path = dir / std::filesystem::path(u8"демо файл.mid");
  const std::string shown = (dir / std::filesystem::path(u8"демо файл.mid")).string();
  const auto run = run_kelvane({"demo-mid", shown});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Записан " + shown + ": 16 каналов по очереди (по 0,5 с), затем все вместе 2 с, темп 120.\n");
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto file = midi::smf::MidiFile::parse(bytes);
  ASSERT_TRUE(file.ok()) << file.error().chain();
  EXPECT_EQ(file->channels, 0xFFFFu);
  EXPECT_NEAR(file->duration, 10.0, 0.5);
  std::filesystem::remove_all(dir);
}

// Wine has no sound card here: every host is listed, each with its devices, none or its error.
TEST(WindowsProgram, DevicesListsTheWindowsHosts) {
  const auto run = run_kelvane({"devices"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* host : {"[ASIO]\n", "[WASAPI]\n"}) EXPECT_NE(run.out.find(host), std::string::npos) << run.out;
}

// No such device here: the self-test runs through the render without a device, our test instrument in slot 1.
TEST(WindowsProgram, SelfTestRunsWithoutASoundDevice) {
  const auto dir = testing::fresh_temp_dir("selftest");
  config::Config project;
  project.audio.host = "WASAPI";
  project.audio.device = "Kelvane: нет такого устройства";
  project.audio.input = false;
  project.slots.resize(1);
  project.slots[0].instrument = vst2host::testing::test_plugin("test-synth").string();
  project.slots[0].midi_channels = {1};
  const auto path = dir / "kelvane.config.json";
  ASSERT_TRUE(config::save(path, project).ok());
  const auto run = run_kelvane({"run", "--selftest", "--config", path.string()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Звуковое устройство не найдено ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("— работаю без звука"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Самопроверка пройдена."), std::string::npos) << run.out;
  std::filesystem::remove_all(dir);
}

// Wine has no sound device here: the sine stops at once with the error a user sees when no device answers.
TEST(WindowsProgram, SineSaysWhenThereIsNoDevice) {
  const auto run = run_kelvane({"sine"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // Wine's own sound driver may write its lines to the error stream too.
  EXPECT_NE(run.err.find("ошибка: нет устройства вывода по умолчанию\n"), std::string::npos) << run.err;
}

TEST(WindowsProgram, MidiSaysWhenThereAreNoPorts) {
  const auto run = run_kelvane({"midi"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "MIDI-входов нет\n");
}

// Our 64-bit test DLLs and VST 3 bundles in a folder: one row each, loaded in process; a DLL that is no plug-in is
// hidden and counted.
TEST(WindowsProgram, ScanListsTheDllsAndBundlesOfAFolder) {
  namespace fs = std::filesystem;
  const fs::path plugins = testing::build_dir() / "tests" / "plugins";
  const fs::path dir = testing::fresh_temp_dir("scan");
  for (const char* name : {"test-synth", "test-gain", "test-no-entry"})
    fs::copy_file(plugins / (std::string(name) + ".dll"), dir / (std::string(name) + ".dll"));
  for (const char* name : {"test-synth3", "test-gain3"})
    fs::copy(plugins / (std::string(name) + ".vst3"), dir / (std::string(name) + ".vst3"), fs::copy_options::recursive);
  const auto run = run_kelvane({"scan", dir.string()});
  const auto at = [&](const char* name) { return (dir / name).string() + "\n"; };
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Папка: " + dir.string() + "\nПапка: " + dir.string() + "\n" +
                "форм. разр.   тип         имя                              производитель               вых. задерж  путь\n"
                "VST3  64-бит  эффект      Test Gain 3                      Kelvane Tests                  2     64  " +
                at("test-gain3.vst3") +
                "VST3  64-бит  инструмент  Test Synth 3                     Kelvane Tests                  4      0  " +
                at("test-synth3.vst3") +
                "VST2  64-бит  эффект      Test Gain                        Kelvane Tests                  2     64  " +
                at("test-gain.dll") +
                "VST2  64-бит  инструмент  Test Synth                       Kelvane Tests                  2      0  " +
                at("test-synth.dll") +
                "\nПлагинов: 4 (загрузились: 4, 32-битных: 0); не плагины (служебные DLL): 1, показать: --all\n");
  fs::remove_all(dir);
}

// The top-level window of that process, waited for while the process runs (at most a minute); none when it ended.
HWND window_of(platform::ChildProcess& child) {
  struct Search {
    DWORD process;
    HWND found;
  };
  for (int tries = 0; tries < 600; ++tries) {
    Search search{static_cast<DWORD>(child.pid()), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<Search*>(data);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          if (process != search->process || !IsWindowVisible(window)) return TRUE;
          search->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    const auto ended = child.try_wait();
    if (!ended.ok() || ended->has_value()) return nullptr;
    Sleep(100);
  }
  return nullptr;
}

// No arguments open the main window on the project beside the program; the close box saves it there.
TEST(WindowsProgram, NoArgumentsOpenTheMainWindowOnTheProjectBesideTheProgram) {
  namespace fs = std::filesystem;
  const fs::path dir = testing::fresh_temp_dir("no-arguments");
  const fs::path built = testing::build_dir() / "app" / "kelvane.exe";
  const fs::path program = dir / "kelvane.exe";
  std::error_code linked;
  fs::create_hard_link(built, program, linked);
  if (linked) fs::copy_file(built, program);
  platform::ChildOptions options;
  options.input = platform::Stream::Discard;
  options.output = platform::Stream::Discard;
  options.error = platform::Stream::Pipe;
  auto child = platform::ChildProcess::spawn(program, {}, options);
  ASSERT_TRUE(child.ok()) << child.error().chain();
  auto err = std::async(std::launch::async, [&] {
    auto text = child->error().read_to_end();
    return text.ok() ? *text : std::string();
  });
  HWND window = window_of(*child);
  if (window == nullptr) {
    (void)child->kill();
    (void)child->wait();
    fs::remove_all(dir);
    KELVANE_REQUIRE(false, "needs a display (under wine: an X display): " + err.get());
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  const auto code = child->wait_for(std::chrono::seconds(60));
  if (!code.ok() || !code->has_value()) (void)child->kill();
  ASSERT_TRUE(code.ok() && code->has_value()) << "the window did not close";
  EXPECT_EQ(**code, 0) << err.get();
  EXPECT_TRUE(fs::is_regular_file(dir / "kelvane.config.json"));
  EXPECT_TRUE(fs::is_directory(dir / "logs"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvane
