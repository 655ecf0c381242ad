// The program as a Windows user runs it: arguments from the wide command line, the audio devices the system has.

#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/program.h"
#include "midi/smf.h"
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

TEST(WindowsProgram, NoArgumentsAsksForTheMainWindowThatThisBuildLacks) {
  const auto run = run_kelvane({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "ошибка: команда «gui» пока не поддерживается\n");
}

}  // namespace
}  // namespace kelvane
