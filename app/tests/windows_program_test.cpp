// The program as a Windows user runs it: arguments from the wide command line, the audio devices the system has.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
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

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& file) {
  std::error_code error;
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(file, error));
  if (error) return {};
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// A PE image's sections by name (long names resolved through the COFF string table), each with its bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pe_sections(const std::vector<std::uint8_t>& bytes) {
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return at + 2 <= bytes.size() ? std::uint32_t(bytes[at] | bytes[at + 1] << 8) : 0;
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | u16(at + 2) << 16; };
  const std::size_t coff = u32(0x3C) + 4;  // after "PE\0\0"
  const std::size_t strings = std::size_t(u32(coff + 8)) + 18 * std::size_t(u32(coff + 12));
  const std::size_t table = coff + 20 + u16(coff + 16);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sections;
  for (std::size_t i = 0; i < u16(coff + 2); ++i) {
    const std::size_t header = table + 40 * i;
    if (header + 40 > bytes.size()) break;
    std::string name(reinterpret_cast<const char*>(&bytes[header]), 8);
    name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
    if (name.starts_with('/')) {
      std::size_t at = strings + std::stoul(name.substr(1));
      name.clear();
      while (at < bytes.size() && bytes[at] != 0) name.push_back(char(bytes[at++]));
    }
    const std::size_t from = u32(header + 20), size = std::min(u32(header + 8), u32(header + 16));
    std::vector<std::uint8_t> data;
    if (from + size <= bytes.size()) data.assign(bytes.begin() + from, bytes.begin() + from + size);
    sections.emplace_back(name, std::move(data));
  }
  return sections;
}

// The CRC-32 a debug link carries of its file.
std::uint32_t crc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    table[n] = c;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFFu];
  return ~crc;
}

// The programs carry no debug information of their own: each names the file beside it that holds it, by name and
// checksum, as a debugger looks for it. The bridge too, and the 32-bit tree's when scripts/test names it.
TEST(WindowsProgram, TheDebugInformationIsAFileBesideEachProgram) {
  std::vector<std::filesystem::path> programs{testing::build_dir() / "app" / "kelvane.exe",
                                              testing::build_dir() / "ostrel" / "ostrel64.exe"};
  if (const char* x86_tree = std::getenv("KELVANE_WINDOWS32_BUILD_DIR"))
    programs.push_back(std::filesystem::path(x86_tree) / "ostrel" / "ostrel.exe");
  for (const auto& program : programs) {
    SCOPED_TRACE(program.string());
    const auto sections = pe_sections(bytes_of(program));
    ASSERT_FALSE(sections.empty());
    const std::vector<std::uint8_t>* link = nullptr;
    for (const auto& [name, data] : sections) {
      EXPECT_FALSE(name.starts_with(".debug")) << name;
      if (name == ".gnu_debuglink") link = &data;
    }
    ASSERT_NE(link, nullptr) << "no debug link";
    // The file name, zeros to a multiple of four, then the file's CRC-32.
    const char* text = reinterpret_cast<const char*>(link->data());
    const std::string named(text, strnlen(text, link->size()));
    EXPECT_EQ(named, program.filename().string() + ".debug");
    const std::size_t at = (named.size() + 4) / 4 * 4;
    ASSERT_EQ(link->size(), at + 4);
    const auto debug = bytes_of(program.parent_path() / named);
    ASSERT_FALSE(debug.empty()) << "no " << named << " beside the program";
    const auto& crc = *link;
    EXPECT_EQ(std::uint32_t(crc[at] | crc[at + 1] << 8 | crc[at + 2] << 16 | crc[at + 3] << 24), crc32(debug));
    bool debug_info = false;
    for (const auto& [name, data] : pe_sections(debug)) debug_info |= name == ".debug_info";
    EXPECT_TRUE(debug_info) << named << " has no .debug_info";
  }
}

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

// A project on a device that is not there, the instrument in slot 1 on those channels.
std::filesystem::path no_device_project(const std::filesystem::path& dir, const std::string& instrument,
                                        std::vector<std::uint8_t> channels) {
  config::Config project;
  project.audio.host = "WASAPI";
  project.audio.device = "Kelvane: нет такого устройства";
  project.audio.input = false;
  project.slots.resize(1);
  project.slots[0].instrument = instrument;
  project.slots[0].midi_channels = std::move(channels);
  const auto path = dir / "kelvane.config.json";
  EXPECT_TRUE(config::save(path, project).ok());
  return path;
}

// No such device here: the self-test runs through the render without a device, on our VST2 instrument on channel 1
// and on our VST3 instrument on every channel (the Slots tab's empty list), which leaves no channel free for the
// foreign-channel check.
TEST(WindowsProgram, SelfTestRunsWithoutASoundDevice) {
  struct Case {
    std::string instrument;
    std::vector<std::uint8_t> channels;
    std::string line;
  };
  const auto bundle = (testing::build_dir() / "tests" / "plugins" / "test-synth3.vst3").string();
  for (const Case& c : {Case{vst2host::testing::test_plugin("test-synth").string(), {1}, "  слот  1 (канал  1): "},
                        Case{bundle, {}, "  слот  1 (канал  1): CC7=0 на чужом канале (нет свободного) → — дБ"}}) {
    SCOPED_TRACE(c.instrument);
    const auto dir = testing::fresh_temp_dir("selftest");
    const auto path = no_device_project(dir, c.instrument, c.channels);
    const auto run = run_kelvane({"run", "--selftest", "--config", path.string()});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Звуковое устройство не найдено ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("— работаю без звука"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Самопроверка пройдена."), std::string::npos) << run.out;
    std::filesystem::remove_all(dir);
  }
}

// A second copy started on a project that a copy plays (a self-test here, the only run without a device) says so and
// ends with 1 before it touches the project; the first plays on to its end.
TEST(WindowsProgram, ASecondCopyOnAnOpenProjectEndsWithOne) {
  const auto dir = testing::fresh_temp_dir("second-copy");
  const auto path = no_device_project(dir, vst2host::testing::test_plugin("test-synth").string(), {1});
  platform::ChildOptions options;
  options.input = platform::Stream::Discard;
  options.output = platform::Stream::Pipe;
  options.error = platform::Stream::Discard;
  auto first = platform::ChildProcess::spawn(testing::build_dir() / "app" / "kelvane.exe",
                                             {"run", "--selftest", "--config", path.string()}, options);
  ASSERT_TRUE(first.ok()) << first.error().chain();
  std::string said;
  for (char buffer[4096]; said.find("Самопроверка: 3 с") == std::string::npos;) {
    const auto n = first->output().read(buffer);
    if (!n.ok() || *n == 0) break;
    said.append(buffer, *n);
  }
  ASSERT_NE(said.find("Самопроверка: 3 с"), std::string::npos) << said;
  const auto project = bytes_of(path);

  const auto second = run_kelvane({"run", "--config", path.string()});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "ошибка: Проект " + path.string() + " уже открыт другой копией Kelvane (процесс " +
                            std::to_string(first->pid()) + ")\n");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(bytes_of(path), project);

  const auto rest = first->output().read_to_end();
  if (rest.ok()) said += *rest;
  EXPECT_EQ(first->wait().value(), 0) << said;
  EXPECT_NE(said.find("Самопроверка пройдена."), std::string::npos) << said;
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

// kelvane.exe started without arguments, as Explorer starts it, and its window once shown.
struct StartedWindow {
  explicit StartedWindow(const std::filesystem::path& program) {
    platform::ChildOptions options;
    options.input = platform::Stream::Discard;
    options.output = platform::Stream::Discard;
    options.error = platform::Stream::Pipe;
    auto started = platform::ChildProcess::spawn(program, {}, options);
    EXPECT_TRUE(started.ok()) << started.error().chain();
    if (!started.ok()) return;
    err = std::async(std::launch::async, [pipe = std::move(started->error())]() mutable {
      auto text = pipe.read_to_end();
      return text.ok() ? *text : std::string();
    });
    child.emplace(std::move(*started));
    window = window_of(*child);
  }

  // The close box; the exit code, none when the program did not end within a minute.
  std::optional<int> close() {
    PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait_for(std::chrono::seconds(60));
    if (!code.ok() || !code->has_value()) return std::nullopt;
    return **code;
  }

  // What the program wrote on its error stream, once it has ended.
  std::string error_text() { return err.valid() ? err.get() : std::string(); }

  std::future<std::string> err;  // ends once the child below is gone
  std::optional<platform::ChildProcess> child;
  HWND window = nullptr;
};

// A copy of kelvane.exe in a folder of the test's own, so that its project is there.
std::filesystem::path program_in(const std::filesystem::path& dir) {
  const std::filesystem::path built = testing::build_dir() / "app" / "kelvane.exe";
  const std::filesystem::path program = dir / "kelvane.exe";
  std::error_code linked;
  std::filesystem::create_hard_link(built, program, linked);
  if (linked) std::filesystem::copy_file(built, program);
  return program;
}

// No arguments open the main window on the project beside the program; the close box saves it there.
TEST(WindowsProgram, NoArgumentsOpenTheMainWindowOnTheProjectBesideTheProgram) {
  namespace fs = std::filesystem;
  const fs::path dir = testing::fresh_temp_dir("no-arguments");
  StartedWindow kelvane(program_in(dir));
  ASSERT_TRUE(kelvane.child.has_value());
  if (kelvane.window == nullptr) {
    kelvane.child.reset();
    testing::remove_folder(dir);
    KELVANE_REQUIRE(false, "needs a display (under wine: an X display): " + kelvane.error_text());
  }
  const auto code = kelvane.close();
  ASSERT_TRUE(code.has_value()) << "the window did not close";
  EXPECT_EQ(*code, 0) << kelvane.error_text();
  EXPECT_TRUE(fs::is_regular_file(dir / "kelvane.config.json"));
  EXPECT_TRUE(fs::is_directory(dir / "logs"));
  kelvane.child.reset();
  testing::remove_folder(dir);
}

// The program started twice from Explorer: the second window shows why it does not open the project the first has
// open, and ends with 1 when closed; the first closes and saves as ever.
TEST(WindowsProgram, ASecondWindowOnTheSameProjectSaysSoAndEndsWithOne) {
  namespace fs = std::filesystem;
  const fs::path dir = testing::fresh_temp_dir("second-window");
  const fs::path program = program_in(dir);
  StartedWindow first(program);
  ASSERT_TRUE(first.child.has_value());
  if (first.window == nullptr) {
    first.child.reset();
    testing::remove_folder(dir);
    KELVANE_REQUIRE(false, "needs a display (under wine: an X display): " + first.error_text());
  }
  StartedWindow second(program);
  ASSERT_TRUE(second.child.has_value());
  ASSERT_NE(second.window, nullptr) << "no window: " << second.error_text();
  const auto refused = second.close();
  ASSERT_TRUE(refused.has_value()) << "the second window did not close";
  EXPECT_EQ(*refused, 1);
  const std::string err = second.error_text();
  EXPECT_TRUE(err.starts_with("ошибка: Проект ")) << err;
  EXPECT_NE(err.find("kelvane.config.json уже открыт другой копией Kelvane (процесс " +
                     std::to_string(first.child->pid()) + ")\n"),
            std::string::npos)
      << err;

  const auto code = first.close();
  ASSERT_TRUE(code.has_value()) << "the first window did not close";
  EXPECT_EQ(*code, 0) << first.error_text();
  EXPECT_TRUE(fs::is_regular_file(dir / "kelvane.config.json"));
  first.child.reset();
  second.child.reset();
  testing::remove_folder(dir);
}

}  // namespace
}  // namespace kelvane
