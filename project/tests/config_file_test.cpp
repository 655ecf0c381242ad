/*
 * Runs load() and save() on real files in a fresh temporary folder for each test: creating a
 * missing project, refusing unreadable text and broken limits, migrating old keys, keeping a
 * backup and surviving saves that are cut short. Files are compared with Config::serialize() where
 * the exact bytes matter, and errors are compared through their whole message chain, path
 * included. The tests of interrupted saves use the two halves of a save directly: platform::stage
 * writes a temporary file, and commit puts it in the project's place.
 */
#include "project/config.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "project/tests/config_fixture.h"
#include "tests/support/environment.h"
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/fifo.h"
#endif

namespace kelvane::config {
namespace {

namespace fs = std::filesystem;

class ConfigFile : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no file from one test can be seen by the
  // next.
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("config"); }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name = "kelvane.config.json") const { return dir_ / name; }

  // Binary mode keeps line ends and stray bytes as given. The stream is a temporary, so the file
  // is closed and flushed before the next statement reads it.
  static void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Overwrites the project file with the text and returns the error chain of loading it. The check
  // is an EXPECT because ASSERT cannot be used in a function that returns a value; an unexpected
  // success yields an empty string, which then fails the caller's comparison too.
  std::string load_error(const std::string& text) const {
    write(path(), text);
    const auto loaded = load(path());
    EXPECT_FALSE(loaded.ok()) << text;
    return loaded.ok() ? "" : loaded.error().chain();
  }

  fs::path dir_;
};

TEST_F(ConfigFile, DefaultPathIsBesideTheExecutable) {
  const auto p = default_path();
  EXPECT_EQ(p.filename(), "kelvane.config.json");
#ifdef _WIN32
  EXPECT_TRUE(fs::equivalent(p.parent_path(), kelvane::testing::build_dir() / "project")) << p;
#else
  // On Linux /proc/self/exe links to the running binary, so its resolved parent is the
  // executable's folder whatever the working directory is.
  EXPECT_EQ(p.parent_path(), fs::canonical("/proc/self/exe").parent_path());
#endif
}

TEST_F(ConfigFile, MissingFileIsCreatedWithTheDefaultProject) {
  // Neither folder exists yet, so load() has to make both before it can write the file.
  const auto target = path("new/folder/kelvane.config.json");
  const auto first = load(target);
  ASSERT_TRUE(first.ok()) << first.error().chain();
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->config, new_project());
  EXPECT_EQ(read(target), new_project().serialize());
  // The second load must find the file the first one wrote, which shows that the default project
  // survives its own round trip.
  const auto second = load(target);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->config, first->config);
}

TEST_F(ConfigFile, NewProjectTakesTheDefaultInstrumentOnlyWhenItExists) {
  EXPECT_TRUE(new_project(path("absent.so")).slots.empty());
  // An empty file is enough: new_project() looks at whether the path exists, not at what the file
  // holds.
  write(path("synth.so"), "");
  // Its editor opens with the project only where it has one.
  for (const bool has_editor : {true, false}) {
    SCOPED_TRACE(has_editor);
    const Config config = new_project(path("synth.so"), has_editor);
    ASSERT_EQ(config.slots.size(), 1u);
    EXPECT_EQ(config.slots[0].instrument, path("synth.so").string());
    EXPECT_EQ(config.slots[0].open_editor, has_editor);
    EXPECT_TRUE(config.slots[0].midi_channels.empty());
    EXPECT_EQ(config.audio.host, platform::audio::kDriverHost);
  }
  // Without the second argument the editor flag comes from the constant.
  EXPECT_EQ(new_project(path("synth.so")).slots.at(0).open_editor, kDefaultInstrumentHasEditor);
}

// The default instrument that takes no voices takes none wherever its file lies; every other instrument takes them.
TEST_F(ConfigFile, OnlyTheDefaultInstrumentMayTakeNoVoices) {
  const std::string elsewhere =
      (fs::path("elsewhere") / fs::path(std::string(kDefaultInstrument)).filename()).string();
  struct Case {
    std::string instrument;
    bool takes;
  };
  // The empty path is how a slot without an instrument looks, and it counts as taking voices.
  const Case cases[] = {
      {std::string(kDefaultInstrument), kDefaultInstrumentTakesVoices},
      {elsewhere, kDefaultInstrumentTakesVoices},
      {path("synth.so").string(), true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(takes_voices(c.instrument), c.takes) << c.instrument;
}

TEST_F(ConfigFile, ByteOrderMarksAreSkipped) {
  // Two marks in a row, so dropping just the first would leave bytes that are not JSON.
  write(path(), "\xEF\xBB\xBF\xEF\xBB\xBF{\"tempo_bpm\": 90}");
  const auto loaded = load(path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_EQ(loaded->config.tempo_bpm, 90.0);
}

TEST_F(ConfigFile, UnreadableTextFails) {
  const auto name = path().string();
  // For these inputs just the prefix is compared, so the parser's own wording may change. The
  // prefix matters: a text that was read but not understood starts differently from a file that
  // could not be read.
  EXPECT_TRUE(load_error("").starts_with("ошибка в " + name + ": "));
  EXPECT_TRUE(load_error("  \n ").starts_with("ошибка в " + name + ": "));
  EXPECT_TRUE(load_error("{} {}").starts_with("ошибка в " + name + ": "));
  // The column is where the value starts: the 1 is the 21st character of the line.
  EXPECT_EQ(load_error(R"({"slots": [{"mute": 1}]})"),
            "ошибка в " + name + ": invalid type: integer `1`, expected a boolean at line 1 column 21");
  // Bad encoding is reported as a failure to read, before any JSON position could be given.
  EXPECT_EQ(load_error("{\"log_level\": \"\xFF\"}"), "не удалось прочитать " + name + ": файл не в кодировке UTF-8");
  // A failed load must leave the user's file as it was and not put the default project over it.
  EXPECT_EQ(read(path()), "{\"log_level\": \"\xFF\"}");

  fs::create_directory(path("folder.json"));
  const auto folder = load(path("folder.json"));
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().chain(), "не удалось прочитать " + path("folder.json").string() + ": это папка, а не файл");

#ifndef _WIN32  // FIFOs in the file system are POSIX
  // A FIFO is refused at once, not waited on.
  kelvane::testing::Fifo fifo(path("fifo.json"));
  ASSERT_TRUE(fifo.made());
  const auto piped = load(fifo.path());
  ASSERT_FALSE(piped.ok());
  EXPECT_EQ(piped.error().chain(), "не удалось прочитать " + fifo.string() + ": не обычный файл");
#endif
}

TEST_F(ConfigFile, LimitsAreCheckedInOrder) {
  const auto name = path().string();
  std::string slots;
  // Builds 17 empty slots, one over the limit.
  for (int i = 0; i < 17; ++i) slots += i ? ", {}" : "{}";
  EXPECT_EQ(load_error(R"({"slots": [)" + slots + "]}"), "ошибка в " + name + ": слотов 17 — максимум 16");
  // Slots are numbered from 1 in messages, so the third entry is slot 3.
  EXPECT_EQ(load_error(R"({"slots": [{}, {}, {"effects": [{}, {}, {}, {}, {}]}]})"),
            "ошибка в " + name + ": слот 3: эффектов 5 — максимум 4");
  // Slot 3 breaks two limits, yet slot 2 is the one reported: the checks finish one slot before
  // they go on to the next. The 1 before the 0 shows that channels past the first are looked at as
  // well.
  EXPECT_EQ(load_error(R"({"slots": [{}, {"midi_channels": [1, 0]}, {"midi_channels": [99], "effects": [{}, {}, {}, {}, {}]}]})"),
            "ошибка в " + name + ": слот 2: MIDI-канал 0 вне диапазона 1–16");
  EXPECT_EQ(load_error(R"({"slots": [{"midi_channels": [16, 17]}]})"),
            "ошибка в " + name + ": слот 1: MIDI-канал 17 вне диапазона 1–16");
  EXPECT_EQ(load_error(R"({"slots": [{"plugin_channel": 0}]})"),
            "ошибка в " + name + ": слот 1: plugin_channel 0 вне диапазона 1–16");
  EXPECT_EQ(load_error(R"({"master": {"effects": [{}, {}, {}, {}, {}]}})"),
            "ошибка в " + name + ": мастер: эффектов 5 — максимум 4");
  // Everything exactly at its limit must pass: 16 slots, four effects on a slot and on the master,
  // and channels 1 and 16.
  write(path(), R"({"slots": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {"effects": [{}, {}, {}, {}], "midi_channels": [1, 16], "plugin_channel": 16}], "master": {"effects": [{}, {}, {}, {}]}})");
  EXPECT_TRUE(load(path()).ok());
}

TEST_F(ConfigFile, LegacyKeysMigrate) {
  // The old master volume and the new one disagree on purpose, -6 against 0, to fix which of them
  // wins.
  write(path(), R"({"instrument": {"path": "/old.so", "state_file": "old.json", "open_editor": true}, "master_volume_db": -6, "master": {"volume_db": 0}})");
  auto loaded = load(path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  ASSERT_EQ(loaded->config.slots.size(), 1u);
  EXPECT_EQ(loaded->config.slots[0].instrument, "/old.so");
  EXPECT_TRUE(loaded->config.slots[0].open_editor);
  // The state file has no place in a slot, so load() hands it back beside the config.
  EXPECT_EQ(loaded->legacy_state_file, "old.json");
  EXPECT_EQ(loaded->config.master.volume_db, -6.0f);
  // Migration must empty the old fields, or the same values would be held twice.
  EXPECT_EQ(loaded->config.instrument, std::nullopt);
  EXPECT_EQ(loaded->config.master_volume_db, std::nullopt);

  ASSERT_TRUE(save(path(), loaded->config).ok());
  const auto text = read(path());
  // The brace belongs to the search text: the slot has an "instrument" key of its own, but its
  // value is a string.
  EXPECT_EQ(text.find("\"instrument\": {"), std::string::npos);
  EXPECT_EQ(text.find("master_volume_db"), std::string::npos);

  // With slots present the old instrument is dropped together with its state file, so no slot is
  // added or overwritten.
  write(path(), R"({"slots": [{"name": "new"}], "instrument": {"path": "/old.so", "state_file": "old.json"}})");
  loaded = load(path());
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->config.slots.size(), 1u);
  EXPECT_EQ(loaded->config.slots[0].name, "new");
  EXPECT_EQ(loaded->legacy_state_file, std::nullopt);
}

TEST_F(ConfigFile, SavedProjectLoadsBackEqual) {
  const Config project = testing::full_project();
  ASSERT_TRUE(save(path(), project).ok());
  const auto loaded = load(path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_EQ(loaded->config, project);
  EXPECT_FALSE(loaded->created);
}

TEST_F(ConfigFile, BackupHoldsThePreviousSave) {
  Config first;
  first.tempo_bpm = 100.0;
  Config second;
  second.tempo_bpm = 110.0;
  ASSERT_TRUE(save(path(), first).ok());
  // The first save has nothing to back up, so no backup may appear.
  EXPECT_FALSE(fs::exists(path("kelvane.config.json.bak")));
  ASSERT_TRUE(save(path(), second).ok());
  EXPECT_EQ(backup_path(path()), path("kelvane.config.json.bak"));
  EXPECT_EQ(read(path("kelvane.config.json.bak")), first.serialize());
  EXPECT_EQ(read(path()), second.serialize());
  // The last extension is replaced by .json.bak, not added to: live.project gives live.json.bak,
  // and kelvane.config.json gives the name used above.
  EXPECT_EQ(backup_path(path("live.project")), path("live.json.bak"));

  // No temporary files are left behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  // The project and its backup.
  EXPECT_EQ(files, 2u);
}

// A project opened through a symbolic link is saved into the file the link points to; the link stays.
TEST_F(ConfigFile, SavingThroughALinkUpdatesTheLinkedFile) {
#ifdef _WIN32
  GTEST_SKIP() << "MinGW's standard library makes no symbolic links";
#endif
  fs::create_directories(path("elsewhere"));
  Config first;
  first.tempo_bpm = 100.0;
  ASSERT_TRUE(save(path("elsewhere/live.json"), first).ok());
  // The target is relative, and a relative link is resolved from the folder the link lies in, here
  // dir_.
  fs::create_symlink("elsewhere/live.json", path());
  Config second;
  second.tempo_bpm = 140.0;
  ASSERT_TRUE(save(path(), second).ok());
  EXPECT_TRUE(fs::is_symlink(path()));
  EXPECT_EQ(read(path("elsewhere/live.json")), second.serialize());
  EXPECT_EQ(load(path())->config.tempo_bpm, 140.0);
  // The backup goes beside the link, under the link's name, not beside the file it points to.
  EXPECT_EQ(read(path("kelvane.config.json.bak")), first.serialize());
}

TEST_F(ConfigFile, InterruptedSaveLeavesALoadableProject) {
  Config before;
  before.tempo_bpm = 100.0;
  ASSERT_TRUE(save(path(), before).ok());
  Config after;
  after.tempo_bpm = 130.0;
  // Staging without a commit is the state a crash just before the rename would leave on disk.
  const auto staged = platform::stage(path(), after.serialize());
  ASSERT_TRUE(staged.ok());
  // The process dies here: the temporary file is written, the rename never happens.
  EXPECT_EQ(read(staged->temp_path()), after.serialize());
  const auto loaded = load(path());
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.tempo_bpm, 100.0);
  // The staged file is still good after the load in between, so committing it brings in the new
  // tempo.
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(load(path())->config.tempo_bpm, 130.0);
}

// A save killed between writing its temporary file and the rename leaves that file; the next save removes it and
// nothing else beside the project.
TEST_F(ConfigFile, StagingFileOfAKilledSaveIsGoneAfterTheNextSave) {
#ifdef _WIN32
  GTEST_SKIP() << "the killed save is made with fork()";
#else
  ASSERT_TRUE(save(path(), Config{}).ok());
  write(path("notes.txt"), "kept");
  // Looks like a leftover, but does not have the name of a staging file, so the cleanup must pass
  // it by.
  write(path("kelvane.config.tmp"), "kept");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not leave this block, or it would carry on as a second test runner. SIGKILL
  // cannot be caught, so it ends there with no exit handlers run.
  if (child == 0) {
    Config half;
    half.tempo_bpm = 90.0;
    (void)platform::stage(path(), half.serialize());
    ::raise(SIGKILL);
  }
  int status = 0;
  // Waiting also makes sure that the child is gone before the folder is searched and the next save
  // starts.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  fs::path left;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // A staging file's name carries the process id of its writer: child 4242 would leave one that
    // starts with "kelvane.config.json.4242-".
    if (entry.path().filename().string().starts_with(fmt::format("kelvane.config.json.{}-", child))) left = entry.path();
  }
  ASSERT_FALSE(left.empty()) << "the killed save left its staging file";

  Config next;
  next.tempo_bpm = 125.0;
  ASSERT_TRUE(save(path(), next).ok());
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(read(path("notes.txt")), "kept");
  EXPECT_EQ(read(path("kelvane.config.tmp")), "kept");
  EXPECT_EQ(load(path())->config.tempo_bpm, 125.0);
#endif
}

TEST_F(ConfigFile, FailedSaveChangesNeitherFileNorBackup) {
  // The target is a folder: the rename fails.
  fs::create_directories(path() / "inside");
  // A text that save() would not write, so a replaced backup is noticed below.
  write(path("kelvane.config.json.bak"), "old backup");
  const auto saved = save(path(), Config{});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().chain().starts_with("не удалось заменить " + path().string() + ": "));
  EXPECT_EQ(read(path("kelvane.config.json.bak")), "old backup");
  EXPECT_TRUE(fs::is_directory(path() / "inside"));

  // The folder cannot be created: a file stands in its place.
  write(path("blocker"), "x");
  // The error names the folder that could not be made, not the project file inside it.
  const auto blocked = save(path("blocker/sub/kelvane.config.json"), Config{});
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(blocked.error().chain().starts_with("не удалось создать " + path("blocker/sub").string() + ": "));
}

}  // namespace
}  // namespace kelvane::config
