/*
 * Checks how plug-in files are found on disk and become a sorted, labelled list. The fixture gives
 * a test its own temporary folder, which the helpers fill with real plug-ins, bare file headers or
 * plain text. One test takes the whole path from folders to labels, while others drive the
 * labelling of given paths and the folder walk separately. The check of the default folders is
 * built only outside Windows and changes the process's HOME while it runs.
 */
#include "gui/quick_list.h"

#include <fstream>

#include <gtest/gtest.h>

#include "host/tests/host_fixture.h"
#include "tests/support/environment.h"
#include "vst2host/tests/test_plugins.h"
#include "vst3host/module.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;

// This system's plug-in file names: "Name.so" or "Name.dll", and a VST 3 bundle's binary inside it.
std::string vst2(const std::string& stem) { return stem + vst2host::plugin::kPluginExtension; }
fs::path bundle_binary(const std::string& stem) {
  using namespace vst3host::module;
  // The dot is added here, whereas the VST 2 extension above is appended as it stands and brings
  // its own.
  return fs::path("Contents") / kBinaryFolder / (stem + "." + kBinaryExtension);
}

void write(const fs::path& path, const std::string& bytes) {
  // An output stream does not create folders, so the parents come first. Empty content still
  // leaves a file, which is enough where only names count.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The start of a 64-bit little-endian ELF file for ARM64 (e_machine 183).
std::string arm64_elf() {
  std::string bytes(64, '\0');
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
  // of ELF would become part of it.
  bytes.replace(0, 4, "\x7f" "ELF");
  bytes[4] = 2;
  bytes[5] = 1;
  bytes[6] = 1;
  // The machine field is two bytes, low byte first. 183 fits in the first, and the second stays
  // zero from the fill. The cast is needed because 183 is above what a signed char holds.
  bytes[18] = static_cast<char>(183);
  return bytes;
}

class QuickList : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("quick-list"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Puts a real plug-in under another name and folder. The target must not exist yet, since
  // copy_file throws instead of overwriting.
  void copy_plugin(const std::string& name, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(run::testing::test_plugin(name), to);
  }

  fs::path dir_;
};

// VST 2 candidates are judged by content: the ARM64 header and the text file have the right
// extension but get no entry, and the x86 one is marked as 32-bit. A VST 3 entry needs only its
// name, so a file holding plain words is listed. The missing folder adds nothing.
TEST_F(QuickList, NamesKindsAndOrderOverARealTree) {
  write(dir_ / "vst3" / "Synth.VST3", "not read");
  write(dir_ / "vst3" / "Pads.vst3" / bundle_binary("Pads"), "the bundle's binary");
  copy_plugin("test-synth", dir_ / "vst2" / vst2("Beta"));
  // Lower case and one folder deeper, yet listed before Beta: the order ignores case and depth,
  // while byte order would put the capital B first.
  copy_plugin("test-synth", dir_ / "vst2" / "deep" / vst2("alpha"));
  vst2host::testing::put_x86_plugin(dir_ / "vst2" / vst2("Old"));
  write(dir_ / "vst2" / vst2("Arm"), arm64_elf());
  write(dir_ / "vst2" / vst2("notes"), "just text");
  write(dir_ / "vst2" / "readme.txt", "not a candidate");

  const auto list = quick_plugins({{dir_ / "vst3", dir_ / "missing"}, {dir_ / "vst2"}});
  std::vector<std::string> labels;
  for (const auto& found : list) labels.push_back(found.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"alpha  [VST2]", "Beta  [VST2]", "Old  [VST2 32-бит]",
                                               "Pads  [VST3]", "Synth  [VST3]"}));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].name, "alpha");
  EXPECT_EQ(list[0].path, (dir_ / "vst2" / "deep" / vst2("alpha")).string());
  EXPECT_EQ(list[4].path, (dir_ / "vst3" / "Synth.VST3").string());
}

// "echo" and "Echo" compare equal, so they stay in the order given, b before a. Only the last
// extension is cut, which leaves "my.echo". The bare ".vst3" has no extension by the filesystem
// library's rule, and ".vst33" is another extension, so both drop out.
TEST_F(QuickList, EqualNamesKeepTheWalkOrderAndStemsFollowTheLastDot) {
  write(dir_ / "a" / "Echo.vst3", "");
  write(dir_ / "b" / "echo.vst3", "");
  write(dir_ / "c" / "my.echo.vst3", "");
  write(dir_ / "c" / ".vst3", "a name that is only its dot has no extension");
  const auto list = quick_plugin_list({dir_ / "b" / "echo.vst3", dir_ / "a" / "Echo.vst3", dir_ / "c" / "my.echo.vst3",
                                       dir_ / "c" / ".vst3", dir_ / "c" / "x.vst33"});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].label, "echo  [VST3]");
  EXPECT_EQ(list[1].label, "Echo  [VST3]");
  EXPECT_EQ(list[2].label, "my.echo  [VST3]");
}

TEST_F(QuickList, TheWalkSortsDescendsEightLevelsAndKeepsBundlesWhole) {
  fs::path deep = dir_;
  for (int level = 1; level <= 9; ++level) {
    deep /= "d" + std::to_string(level);
    write(deep / vst2("level" + std::to_string(level)), "");
  }
  // A folder named like a VST 2 file is still entered and its content listed. The .vst3 folder
  // below is not: the VST 2 walk returns nothing from inside it, and the VST 3 walk returns the
  // folder itself.
  write(dir_ / vst2("b") / vst2("inside"), "");
  write(dir_ / "Bundle.vst3" / bundle_binary("Bundle"), "");
  write(dir_ / vst2("A"), "");

  std::vector<fs::path> vst2_files;
  scan::walk(dir_, 0, false, vst2_files);
  std::vector<std::string> names;
  for (const auto& path : vst2_files) names.push_back(fs::relative(path, dir_).generic_string());
  // Depth first in byte order: "d2" comes before "level1"; the ninth level below the top is not read.
  std::vector<std::string> expected{vst2("A"), vst2("b") + "/" + vst2("inside")};
  // In each folder the subfolder sorts before the file, so the deepest file comes first: level 8,
  // then 7, up to "d1/level1". Level 9 exists on disk but is not expected.
  for (int level = 8; level >= 1; --level) {
    std::string path;
    for (int k = 1; k <= level; ++k) path += "d" + std::to_string(k) + "/";
    expected.push_back(path + vst2("level" + std::to_string(level)));
  }
  EXPECT_EQ(names, expected);

  std::vector<fs::path> vst3;
  scan::walk(dir_, 0, true, vst3);
  EXPECT_EQ(vst3, (std::vector<fs::path>{dir_ / "Bundle.vst3"}));
  std::vector<fs::path> none;
  scan::walk(dir_ / "no such folder", 0, false, none);
  EXPECT_TRUE(none.empty());
}

#ifndef _WIN32  // Linux's folders
TEST(PluginFolders, TheLinuxFoldersWithTheHomeOnesOnlyWhenThereIsAHome) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because changing HOME may invalidate the pointer from getenv. After this the
  // pointer only tells whether HOME was set, so an unset one stays unset.
  const std::string home = saved ? saved : "";
  setenv("HOME", "/home/player", 1);
  const auto with_home = scan::default_dirs();
  unsetenv("HOME");
  const auto without = scan::default_dirs();
  if (saved) setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(with_home.vst3, (std::vector<fs::path>{"/home/player/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"}));
  EXPECT_EQ(with_home.vst2, (std::vector<fs::path>{"/home/player/.vst", "/usr/lib/vst", "/usr/local/lib/vst"}));
  EXPECT_EQ(without.vst3, (std::vector<fs::path>{"/usr/lib/vst3", "/usr/local/lib/vst3"}));
  EXPECT_EQ(without.vst2, (std::vector<fs::path>{"/usr/lib/vst", "/usr/local/lib/vst"}));
}
#endif

}  // namespace
}  // namespace kelvane::run::gui
