/*
 * Checks the plug-in scan at three levels: the one-line JSON record, the folder walk, and the
 * built program run as a child process with `scan-one` or `scan`. The record tests feed text
 * straight to the reader and writer, and the walk test builds a tree of dummy files. The program
 * tests compare exit code, stdout and stderr with literal text, so a changed column width or
 * message fails them. Tests that look for leftover processes put a tag into the environment before
 * they start the scan, then search /proc for it. HOME, ASAN_OPTIONS and the time-out are changed
 * in this process's own environment, so these tests must not run in parallel threads.
 */
#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/tests/program.h"
#include "console/scan.h"
#include "console/scan_entry.h"
#include "tests/support/environment.h"

// Handed to posix_spawn in start_scan_job, so a job started there inherits the tag a ScanTag has
// put into this process's environment.
extern char** environ;

namespace kelvane::scan {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry.
// A failed comparison then shows both records as JSON lines instead of raw bytes.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry_line(entry); }
}  // namespace kelvane::scan

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using scan::Entry;
using testing::run_kelvane;

fs::path plugins() { return kelvane::testing::build_dir() / "tests" / "plugins"; }
fs::path test_plugin(const std::string& name) { return plugins() / (name + ".so"); }

// Creates the missing parent folders first, so a test can lay out a nested tree by naming its
// files alone. An existing file is overwritten.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An ELF header of an ARM64 shared object: no child may start for it.
std::string arm64_elf() {
  // 64 bytes is exactly one 64-bit ELF header. The fields not set below stay zero, so the header
  // announces no program or section headers.
  std::string bytes(64, '\0');
  // The literal is split because E is a hex digit: written in one piece, the escape would run on
  // and swallow it.
  bytes.replace(0, 4, "\x7f" "ELF");
  bytes[4] = 2;  // 64-bit
  bytes[5] = 1;  // little-endian
  bytes[6] = 1;
  bytes[16] = 3;  // shared object
  // The machine field is two bytes, low byte first, so 183 goes here and byte 19 stays zero. The
  // cast is needed because 183 does not fit a signed char.
  bytes[18] = static_cast<char>(183);  // AArch64
  bytes[20] = 1;
  return bytes;
}

// Columns line up by characters, not bytes: width starts at 6, kind at 14 and name at 26, both
// here and in the rows below. Cyrillic letters take two bytes in UTF-8, so padding counted in
// bytes would shift them.
const std::string kHeader =
    "форм. разр.   тип         имя                              производитель               вых. задерж  путь\n";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Without a record
// it returns an empty Entry, so the caller's comparison fails as well and nothing dereferences an
// empty optional. The message shows at most the last 400 bytes of output.
Entry record_of(const testing::ProgramRun& run) {
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto entry = scan::last_entry(run.out);
  EXPECT_TRUE(entry.has_value()) << run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0);
  return entry.value_or(Entry{});
}

TEST(ScanEntry, WritesOneCompactLineAndReadsItBack) {
  // Covers what JSON has to escape: quotes, a backslash, a tab, the control byte 1 and a newline.
  // The newline matters most, because last_entry looks for records line by line and a raw one
  // would cut the record in two. Cyrillic text must pass through unescaped.
  Entry e{"/p/Say \"hi\" \\ Синт.so", "VST2", "64-бит", "instrument", "Tab\there\x01", "Вендор", 4, 64,
          "line\nbreak", true};
  const std::string line = scan::entry_line(e);
  EXPECT_EQ(line,
            "{\"path\":\"/p/Say \\\"hi\\\" \\\\ Синт.so\",\"format\":\"VST2\",\"arch\":\"64-бит\",\"kind\":"
            "\"instrument\",\"name\":\"Tab\\there\\u0001\",\"vendor\":\"Вендор\",\"outputs\":4,\"latency\":64,"
            "\"error\":\"line\\nbreak\",\"not_a_plugin\":true}\n");
  const auto back = scan::read_entry(line);
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_EQ(*back, e);

  // Valid JSON of the wrong shape, a string where an object belongs, must be refused with an error
  // that names the expected type.
  const auto wrong = scan::read_entry("\"text\"");
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().chain().find("struct Entry"), std::string::npos) << wrong.error().chain();
  // Text after a complete record makes the whole input invalid; the reader must not stop at the
  // closing brace and report success.
  EXPECT_FALSE(scan::read_entry(line + " x").ok());
}

TEST(ScanEntry, TakesTheLastLineThatIsARecord) {
  Entry a;
  a.path = "a";
  Entry b;
  b.path = "b";
  const std::string la = scan::entry_line(a), lb = scan::entry_line(b);
  struct Case {
    std::string output;
    // Empty means that no record may be found in the output.
    std::optional<std::string> path;
  };
  // Text before or after a record is passed over, and of two records the later one wins. The
  // fourth case swaps the final newline for CR LF, which must still read as a record. In the
  // fifth, text without a newline stands before the record on the same line, which spoils that
  // line.
  const Case cases[] = {
      {"log\n" + la, "a"},
      {la + "not a record\n", "a"},
      {la + lb, "b"},
      {"log\r\n" + lb.substr(0, lb.size() - 1) + "\r\n", "b"},
      {"unfinished" + lb, std::nullopt},
      {"", std::nullopt},
      {"only text\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto found = scan::last_entry(c.output);
    ASSERT_EQ(found.has_value(), c.path.has_value());
    if (found) {
      EXPECT_EQ(found->path, *c.path);
    }
  }
}

TEST(ScanWalk, FindsTheCandidatesOfEachPass) {
  // The tree separates the two passes. A.vst3 is a folder taken whole by the VST3 pass and not
  // entered by the VST2 pass, so its inner A.so appears in neither list. Folders called b.so and
  // Pro.vst are entered as ordinary folders. The upper-case VST3 extension counts, while a file
  // called just .so does not.
  const fs::path top = kelvane::testing::fresh_temp_dir("scan-walk");
  write_file(top / "A.vst3" / "Contents" / "x86_64-linux" / "A.so", "x");
  write_file(top / "b.so" / "inner.so", "x");
  write_file(top / "Pro.vst" / "Pro.so", "x");
  write_file(top / "Синты" / "Орган.so", "x");
  write_file(top / "Синты" / "Орган.VST3", "x");
  write_file(top / "notes.txt", "x");
  write_file(top / ".so", "x");
  fs::path deep = top;
  // Puts one file on each of nine nested levels. The walk starts at depth 0 in the top folder and
  // still reads d8, so at8.so is expected and at9.so is not.
  for (int level = 1; level <= 9; ++level) {
    deep /= "d" + std::to_string(level);
    write_file(deep / ("at" + std::to_string(level) + ".so"), "x");
  }
  // A link to nothing is dropped by the VST2 pass but kept by the VST3 pass, as the expected lists
  // below show.
  fs::create_symlink(top / "missing.so", top / "dangling.so");
  fs::create_symlink(top / "gone.vst3", top / "dangling.vst3");

  const auto under = [&](const std::string& relative) { return (top / relative).string(); };
  struct Case {
    bool vst3;
    fs::path folder;
    std::vector<std::string> found;
  };
  // Sorted component by component, byte-wise: the Cyrillic folder comes last; at8.so is the deepest one read.
  std::vector<std::string> vst2_all{under("Pro.vst/Pro.so"), under("b.so/inner.so")};
  std::string path;
  // Inside a folder the file comes before the next folder, because "at1.so" sorts before "d2".
  // Level 2 therefore adds d1/d2/at2.so right after d1/at1.so.
  for (int level = 1; level <= 8; ++level) {
    path += "d" + std::to_string(level) + "/";
    vst2_all.push_back(under(path + "at" + std::to_string(level) + ".so"));
  }
  vst2_all.push_back(under("Синты/Орган.so"));
  // The last two cases start from a folder that does not exist and from a plain file; both must
  // give an empty list and no exception.
  const Case cases[] = {
      {true, top, {under("A.vst3"), under("dangling.vst3"), under("Синты/Орган.VST3")}},
      {false, top, vst2_all},
      {false, top / "Синты", {under("Синты/Орган.so")}},
      {true, top / "nonexistent", {}},
      {false, top / "notes.txt", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string() + (c.vst3 ? " vst3" : " vst2"));
    std::vector<fs::path> found;
    // The 0 is the depth of the starting folder, from which the nesting limit counts. Results are
    // collected in the vector passed in, so a new one is made for each case.
    scan::walk(c.folder, 0, c.vst3, found);
    std::vector<std::string> texts;
    for (const auto& p : found) texts.push_back(p.string());
    EXPECT_EQ(texts, c.found);
  }
  fs::remove_all(top);
}

TEST(ScanOne, WritesOneRecordForEveryOutcome) {
  const fs::path dir = kelvane::testing::fresh_temp_dir("scan-one");
  write_file(dir / "x.so", "just text\n");
  const fs::path vst3_caps = dir / "Synth.VST3";
  // A bundle reached through a link with an upper-case extension must still be probed as VST3.
  fs::create_directory_symlink(plugins() / "test-synth3.vst3", vst3_caps);
  // A file whose whole name is .vst3 has no extension by the rules of std::filesystem, and the
  // table below expects it to be handled as VST2.
  const fs::path dot_vst3 = dir / ".vst3";
  fs::copy_file(test_plugin("test-gain"), dot_vst3);
  // The quotes and the backslash have to survive the command line, the JSON record and its reading
  // back.
  const fs::path quoted = dir / "Say \"hi\" \\ there.so";
  fs::copy_file(test_plugin("test-quoted-name"), quoted);

  struct Case {
    fs::path path;
    Entry expected;
    std::string error_prefix;  // the error's start, where the rest is the system's text
  };
  const auto p = [](const fs::path& path) { return path.string(); };
  // The format is filled in even when nothing could be loaded, while the width stays empty for a
  // file that is no executable. The last field is true for x.so and test-no-entry, which are no
  // plug-ins at all. A plug-in that gives no instance, or announces 2147483647 output channels,
  // keeps it false and carries an error instead.
  const Case cases[] = {
      {dir / "x.so", {p(dir / "x.so"), "VST2", "", "", "", "", 0, 0, "", true}, "не исполняемый файл"},
      {test_plugin("test-no-entry"),
       {p(test_plugin("test-no-entry")), "VST2", "64-бит", "", "", "", 0, 0, "", true},
       "это не VST2-плагин (нет VSTPluginMain)"},
      {test_plugin("test-null-entry"),
       {p(test_plugin("test-null-entry")), "VST2", "64-бит", "", "", "", 0, 0,
        "плагин не создал экземпляр (VSTPluginMain вернул null — нет лицензии или ошибка инициализации?)", false},
       ""},
      {test_plugin("test-gain"),
       {p(test_plugin("test-gain")), "VST2", "64-бит", "effect", "Test Gain", "Kelvane Tests", 2, 64, "", false}, ""},
      {vst3_caps, {p(vst3_caps), "VST3", "64-бит", "instrument", "Test Synth 3", "Kelvane Tests", 4, 0, "", false}, ""},
      {dot_vst3, {p(dot_vst3), "VST2", "64-бит", "effect", "Test Gain", "Kelvane Tests", 2, 64, "", false}, ""},
      {test_plugin("test-three-outputs-32"),
       {p(test_plugin("test-three-outputs-32")), "VST2", "32-бит", "instrument", "Odd (32-бит)", "Kelvane Tests", 4, 0, "",
        false},
       ""},
      {quoted, {p(quoted), "VST2", "64-бит", "instrument", "Say \"hi\" \\ there", "Kelvane Tests", 2, 0, "", false},
       ""},
      {plugins() / "test3-activate-refused.vst3",
       {p(plugins() / "test3-activate-refused.vst3"), "VST3", "64-бит", "effect", "Odd 3", "Kelvane Tests", 2, 0, "",
        false},
       ""},
      {test_plugin("test-chatty"),
       {p(test_plugin("test-chatty")), "VST2", "64-бит", "instrument", "Test Synth", "Kelvane Tests", 2, 0, "", false},
       ""},
      {plugins() / "test3-huge-buses.vst3",
       {p(plugins() / "test3-huge-buses.vst3"), "VST3", "64-бит", "", "", "", 0, 0,
        "«Odd 3»: слишком много каналов (1 входов, 2147483647 выходов)", false},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The extra argument after the path must change nothing.
    auto got = record_of(run_kelvane({"scan-one", c.path.string(), "ignored"}));
    if (!c.error_prefix.empty()) {
      // Searching backwards from position 0 can match at the very start alone, so this is a
      // starts-with test. The error is then cleared, since the expected entry leaves it empty, and
      // the other fields are compared as usual.
      EXPECT_EQ(got.error.rfind(c.error_prefix, 0), 0u) << got.error;
      got.error.clear();
    }
    EXPECT_EQ(got, c.expected);
  }

  // Without a path there is nothing to record: stdout stays empty and the usage line goes to
  // stderr with exit code 1.
  const auto none = run_kelvane({"scan-one"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "ошибка: scan-one ПУТЬ\n");
  fs::remove_all(dir);
}

// A folder of our test plug-ins: links named for what they are.
fs::path plugin_folder(const std::vector<std::pair<std::string, fs::path>>& links) {
  // The caller removes the folder at the end of its test. remove_all deletes links without
  // following them, so the built plug-ins survive.
  const fs::path dir = kelvane::testing::fresh_temp_dir("scan-folder");
  for (const auto& [name, target] : links) fs::create_symlink(target, dir / name);
  return dir;
}

// Processes that carry the tag in their environment: what a scan started and left behind.
std::vector<pid_t> tagged_processes(const std::string& tag) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Process folders in /proc have names of digits alone; the rest, such as "self" or "meminfo",
    // is skipped before stoi could throw on it.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // This file holds the environment a process was started with. The test process set its tag
    // later, so it does not find itself here. A process that has ended, or may not be read, gives
    // empty text and is not counted.
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string environ_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (environ_text.find(tag) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Waits up to five seconds until no tagged process is left; returns those still there.
std::vector<pid_t> leftovers(const std::string& tag) {
  // One hundred polls, 50 ms apart, make the five seconds. Waiting is needed because a process
  // that was told to stop may take a moment to disappear.
  for (int i = 0; i < 100; ++i) {
    if (tagged_processes(tag).empty()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return tagged_processes(tag);
}

// Runs kelvane; in the sanitizer build a plug-in's crash stays a crash by signal, as in the plain one.
testing::ProgramRun run_scan_keeping_crashes(const std::vector<std::string>& args) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A copy, because the pointer from getenv may go stale once setenv replaces the variable.
  const std::string saved = asan ? asan : "";
  // The option goes last because the sanitizer lets a later setting override an earlier one: "a=1"
  // becomes "a=1:handle_segv=0". Options are read when a process starts, so this affects the
  // children and not the test itself.
  setenv("ASAN_OPTIONS", (saved.empty() ? "handle_segv=0" : saved + ":handle_segv=0").c_str(), 1);
  auto run = run_kelvane(args);
  if (asan) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  return run;
}

// Marks the processes started during its lifetime with an inherited environment variable. Create
// it before starting the scan, and keep it in place: putenv stores a pointer to the text in tag_,
// not a copy.
class ScanTag {
 public:
  // In process 4120 the second tag reads KELVANE_SCAN_TAG=4120-2. The counter keeps processes left
  // by an earlier test from being taken for those of the current one.
  ScanTag() : tag_("KELVANE_SCAN_TAG=" + std::to_string(::getpid()) + "-" + std::to_string(++count_)) {
    ::putenv(tag_.data());
  }
  // Runs before tag_ is destroyed, so the environment does not keep a pointer to freed text.
  ~ScanTag() { ::unsetenv("KELVANE_SCAN_TAG"); }
  const std::string& text() const { return tag_; }

 private:
  static inline int count_ = 0;
  std::string tag_;
};

TEST(ScanCommand, ListsEveryKindOfTestPlugin) {
  const fs::path dir = plugin_folder({
      {"synth.so", test_plugin("test-synth")},
      {"gain.so", test_plugin("test-gain")},
      {"crash.so", test_plugin("test-crash")},
      {"chatty.so", test_plugin("test-chatty")},
      {"no-entry.so", test_plugin("test-no-entry")},
      {"null-entry.so", test_plugin("test-null-entry")},
      {"synth-32.so", test_plugin("test-synth-32")},
      {"gain3.vst3", plugins() / "test-gain3.vst3"},
  });
  write_file(dir / "arm64.so", arm64_elf());
  write_file(dir / "x.so", "just text\n");
  const ScanTag tag;
  // With --all, files that are no plug-ins get a row too; HidesWhatIsNoPlugin covers the listing
  // without it.
  const auto run = run_scan_keeping_crashes({"scan", "--all", dir.string()});
  EXPECT_EQ(leftovers(tag.text()), std::vector<pid_t>{});

  const std::string d = dir.string() + "/";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The folder line appears twice because the given folder serves both passes. VST3 rows come
  // first, then the VST2 rows in byte order, so synth-32.so precedes synth.so ('-' is below '.').
  // Eight links and two files give 10 rows. The five without an error line, gain3, chatty, gain,
  // synth-32 and synth, are the loaded ones.
  EXPECT_EQ(run.out,
            "Папка: " + d.substr(0, d.size() - 1) + "\nПапка: " + d.substr(0, d.size() - 1) + "\n" + kHeader +
                "VST3  64-бит  эффект      Test Gain 3                      Kelvane Tests                  2     64  " + d + "gain3.vst3\n"
                "VST2  ARM64   ?           arm64                                                           0      0  " + d + "arm64.so\n"
                "      └ эта архитектура не поддерживается\n"
                "VST2  64-бит  инструмент  Test Synth                       Kelvane Tests                  2      0  " + d + "chatty.so\n"
                "              ?                                                                           0      0  " + d + "crash.so\n"
                "      └ плагин уронил процесс проверки (код 0x8b)\n"
                "VST2  64-бит  эффект      Test Gain                        Kelvane Tests                  2     64  " + d + "gain.so\n"
                "VST2  64-бит  ?                                                                           0      0  " + d + "no-entry.so\n"
                "      └ это не VST2-плагин (нет VSTPluginMain)\n"
                "VST2  64-бит  ?                                                                           0      0  " + d + "null-entry.so\n"
                "      └ плагин не создал экземпляр (VSTPluginMain вернул null — нет лицензии или ошибка инициализации?)\n"
                "VST2  32-бит  инструмент  Test Synth (32-бит)              Kelvane Tests                  2      0  " + d + "synth-32.so\n"
                "VST2  64-бит  инструмент  Test Synth                       Kelvane Tests                  2      0  " + d + "synth.so\n"
                "              ?                                                                           0      0  " + d + "x.so\n"
                "      └ не исполняемый файл Windows\n"
                "\nПлагинов: 10 (загрузились: 5, 32-битных: 1)\n");
  // The progress line is rewritten in place, then cleared.
  EXPECT_NE(run.err.find("\r  проверка 10/10: x.so" + std::string(66, ' ')), std::string::npos) << run.err;
  // The last 92 bytes are a carriage return, 90 blanks and a newline. The size is asserted first
  // because a shorter text would make the subtraction wrap round and substr throw.
  ASSERT_GE(run.err.size(), 92u) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - 92), "\r" + std::string(90, ' ') + "\n");
  fs::remove_all(dir);
}

// A 32-bit plug-in that crashes its bridge is reported as the crash it is, with the machine type the probe read.
TEST(ScanCommand, ACrashing32BitPluginIsACrash) {
  const fs::path dir = plugin_folder({{"crash-32.so", test_plugin("test-crash-32")}});
  const ScanTag tag;
  const auto run = run_scan_keeping_crashes({"scan", dir.string()});
  EXPECT_EQ(leftovers(tag.text()), std::vector<pid_t>{});
  const std::string d = dir.string() + "/";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Format and width are known here, unlike in the row of the 64-bit crash.so, so the plug-in
  // counts as 32-bit in the last line although it did not load.
  EXPECT_EQ(run.out,
            "Папка: " + dir.string() + "\nПапка: " + dir.string() + "\n" + kHeader +
                "VST2  32-бит  ?                                                                           0      0  " + d + "crash-32.so\n"
                "      └ 32-битный плагин " + d + "crash-32.so: плагин упал — перезапустите его\n"
                "\nПлагинов: 1 (загрузились: 0, 32-битных: 1)\n");
  fs::remove_all(dir);
}

// A probe that never answers is stopped at the time-out, in both widths, and leaves no process behind. The short
// time-out is for hanging probes only: a loaded machine may take longer than that to start a sound one.
TEST(ScanCommand, StopsAProbeThatNeverAnswers) {
  const fs::path dir =
      plugin_folder({{"hang.so", test_plugin("test-hang")}, {"hang-32.so", test_plugin("test-hang-32")}});
  const ScanTag tag;
  // The value is in seconds and comes back in the message of each row. It is removed straight
  // after the run so that later scans in this process get their usual time-out.
  setenv("KELVANE_SCAN_TIMEOUT", "3", 1);
  const auto run = run_scan_keeping_crashes({"scan", dir.string()});
  unsetenv("KELVANE_SCAN_TIMEOUT");
  EXPECT_EQ(leftovers(tag.text()), std::vector<pid_t>{});
  const std::string d = dir.string() + "/";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // A stopped probe delivers no record, so format and width stay blank. That is why hang-32.so is
  // not counted among the 32-bit plug-ins and the total there is 0.
  EXPECT_EQ(run.out,
            "Папка: " + dir.string() + "\nПапка: " + dir.string() + "\n" + kHeader +
                "              ?                                                                           0      0  " + d + "hang-32.so\n"
                "      └ плагин не ответил за 3 с\n"
                "              ?                                                                           0      0  " + d + "hang.so\n"
                "      └ плагин не ответил за 3 с\n"
                "\nПлагинов: 2 (загрузились: 0, 32-битных: 0)\n");
  fs::remove_all(dir);
}

TEST(ScanCommand, HidesWhatIsNoPlugin) {
  const fs::path dir = plugin_folder({{"gain.so", test_plugin("test-gain")}, {"no-entry.so", test_plugin("test-no-entry")}});
  write_file(dir / "x.so", "just text\n");
  // An option the command does not know, given after the folder, must not disturb the listing.
  const auto run = run_kelvane({"scan", dir.string(), "--other"});
  const std::string d = dir.string() + "/";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // no-entry.so and x.so get no row and are left out of the plug-in total; the last line counts
  // these two separately.
  EXPECT_EQ(run.out,
            "Папка: " + dir.string() + "\nПапка: " + dir.string() + "\n" + kHeader +
                "VST2  64-бит  эффект      Test Gain                        Kelvane Tests                  2     64  " + d + "gain.so\n"
                "\nПлагинов: 1 (загрузились: 1, 32-битных: 0); не плагины (служебные .so): 2, показать: --all\n");
  fs::remove_all(dir);
}

TEST(ScanCommand, TakesTheDefaultFoldersFromHome) {
  const fs::path home = kelvane::testing::fresh_temp_dir("scan-home");
  fs::create_directories(home / ".vst3");
  fs::create_symlink(plugins() / "test-gain3.vst3", home / ".vst3" / "gain3.vst3");
  fs::create_directories(home / ".vst");
  const char* saved = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved_home = saved ? saved : "";
  setenv("HOME", home.c_str(), 1);
  const auto run = run_kelvane({"scan"});
  if (saved) setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string folders = "Папка: " + (home / ".vst3").string() + "\n";
  // System folders are announced if they exist, so the expected text depends on the machine. VST3
  // folders come before the VST ones, and in both groups the home folder leads.
  for (const char* system : {"/usr/lib/vst3", "/usr/local/lib/vst3"})
    if (fs::is_directory(system)) folders += "Папка: " + std::string(system) + "\n";
  folders += "Папка: " + (home / ".vst").string() + "\n";
  for (const char* system : {"/usr/lib/vst", "/usr/local/lib/vst"})
    if (fs::is_directory(system)) folders += "Папка: " + std::string(system) + "\n";
  // Only the start of the output is compared, because system folders may add plug-ins of their
  // own. The linked gain3.vst3 is still the first row, since the home VST3 folder is scanned
  // first.
  EXPECT_EQ(run.out.rfind(folders + kHeader + "VST3  64-бит  эффект      Test Gain 3 ", 0), 0u) << run.out;
  fs::remove_all(home);
}

// Starts `kelvane scan FOLDER` in a process group of its own, as a shell starts a job.
pid_t start_scan_job(const fs::path& folder) {
  const std::string program = (kelvane::testing::build_dir() / "app" / "kelvane").string();
  // argv below points into these strings, so the vector must be complete before the pointers are
  // taken and must outlive the spawn.
  std::vector<std::string> args{program, "scan", folder.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid. The caller can then signal the whole
  // job through the negative pid without hitting the test process.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Stays -1 if the spawn fails. The caller asserts a positive pid before it signals, because kill
  // with -1 would address every process the user may signal.
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Shared objects in /dev/shm that a bridge of one of these processes was to have.
std::vector<std::string> bridge_names_of(const std::set<pid_t>& pids) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    // The dash after the number keeps pid 12 from matching the name of pid 123.
    for (const pid_t pid : pids)
      if (name.find("KelvaneBridge-" + std::to_string(pid) + "-") != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST(ScanCommand, LeavesNoProbeOrBridgeWhenStopped) {
  const fs::path dir = plugin_folder({{"hang-32.so", test_plugin("test-hang-32")}});
  // SIGINT and SIGTERM go to the whole process group, as Ctrl+C in a terminal does. SIGKILL goes
  // to the scan alone, so its probe and bridge have to notice by themselves that it is gone.
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    const ScanTag tag;
    const pid_t scan = start_scan_job(dir);
    ASSERT_GT(scan, 0);
    // The scan, its probe and the probe's bridge, seen on two polls in a row: a child that is only trying a way to
    // start (the 32-bit bridge falls back to the emulator) counts for a moment.
    std::size_t running = 0;
    // Collects the pids from all polls, because a shared object carries the pid of a process that
    // may have ended by the time /dev/shm is searched.
    std::set<pid_t> seen;
    // Gives up after 200 polls of 50 ms, about ten seconds. Counts of 3, 2, 3, 3 take steady
    // through 1, 0, 1, 2, and the loop ends there.
    for (int i = 0, steady = 0; i < 200 && steady < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto tagged = tagged_processes(tag.text());
      seen.insert(tagged.begin(), tagged.end());
      running = tagged.size();
      steady = running >= 3 ? steady + 1 : 0;
    }
    EXPECT_GE(running, 3u);
    ::kill(signal == SIGKILL ? scan : -scan, signal);
    int status = 0;
    // Reaps the scan and repeats the wait if a signal interrupts it. The status is not checked, as
    // it differs with the signal sent.
    while (waitpid(scan, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(leftovers(tag.text()), std::vector<pid_t>{});
    // A scan that stops its probe takes the names the probe's bridge had not taken yet. One killed outright cannot:
    // its probe's names are gone only if the bridge had them open already.
    if (signal != SIGKILL) {
      EXPECT_EQ(bridge_names_of(seen), std::vector<std::string>{});
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

TEST(ScanCommand, ListsRealPlugins) {
  KELVANE_REQUIRE(fs::exists("/usr/lib/vst/Kars-vst.so") && fs::exists("/usr/lib/vst/ZynAddSubFX.so") &&
                      fs::exists("/usr/lib/vst/ProM.vst/ProM.so"),
                  "needs Debian's dpf-plugins-vst and zynaddsubfx-vst");
  const auto run = run_kelvane({"scan", "/usr/lib/vst"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Rows are searched for one by one instead of comparing the whole output, since the folder may
  // hold other plug-ins too.
  for (const std::string row : {
           "VST2  64-бит  инструмент  Kars                             falkTX                         1      0  "
           "/usr/lib/vst/Kars-vst.so\n",
           "VST2  64-бит  инструмент  ZynAddSubFX                      ZynAddSubFX Team               2      0  "
           "/usr/lib/vst/ZynAddSubFX.so\n",
           "VST2  64-бит  эффект      ProM                             DISTRHO                        2      0  "
           "/usr/lib/vst/ProM.vst/ProM.so\n",
       }) {
    EXPECT_NE(run.out.find(row), std::string::npos) << row << run.out;
  }
  // This character opens the error line under a row, so none of the installed plug-ins may report
  // an error.
  EXPECT_EQ(run.out.find("└"), std::string::npos) << run.out;
}

TEST(ScanCommand, ListsOurVst3Bundles) {
  const fs::path dir = plugin_folder(
      {{"synth3.vst3", plugins() / "test-synth3.vst3"}, {"gain3.vst3", plugins() / "test-gain3.vst3"}});
  const auto run = run_kelvane({"scan", dir.string()});
  const std::string d = dir.string() + "/";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Both bundles are links with new names: the path column shows the link, while the name column
  // shows what the plug-in calls itself.
  EXPECT_EQ(run.out,
            "Папка: " + dir.string() + "\nПапка: " + dir.string() + "\n" + kHeader +
                "VST3  64-бит  эффект      Test Gain 3                      Kelvane Tests                  2     64  " +
                d + "gain3.vst3\n" +
                "VST3  64-бит  инструмент  Test Synth 3                     Kelvane Tests                  4      0  " +
                d + "synth3.vst3\n" + "\nПлагинов: 2 (загрузились: 2, 32-битных: 0)\n");
  fs::remove_all(dir);
}

TEST(ScanCommand, ListsReal32BitPluginsThroughTheBridge) {
  const fs::path folder = kelvane::testing::build_dir() / "vst32" / "usr" / "lib" / "vst";
  KELVANE_REQUIRE(fs::exists(folder / "Kars-vst.so"), "needs scripts/vst32 (Debian's dpf-plugins-vst:i386)");
  const auto run = run_kelvane({"scan", folder.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("VST2  32-бит  инструмент  Kars"), std::string::npos) << run.out;
  // The number of installed 32-bit plug-ins is not fixed, so the test requires the count to be
  // printed and, in the next check, not to be 0.
  EXPECT_NE(run.out.find(", 32-битных: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("32-битных: 0)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kelvane
