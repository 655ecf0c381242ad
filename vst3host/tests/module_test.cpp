// Finding the binary in a bundle, loading modules with their entry functions, and the per-thread module cache.

#include "vst3host/module.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "vst3host/tests/test_bundles.h"

namespace vst3host::module {
namespace {

namespace fs = std::filesystem;
using testing::binary;
using testing::bundle;
using testing::PluginJournal;

// Each test works in a temporary directory that TearDown deletes with all its contents, so
// resolve_binary is checked against real folders, files and links.
class BundleFolders : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("vst3-bundles"); }
  void TearDown() override { fs::remove_all(dir_); }

  // The parent folders come first because an ofstream creates none. The stream is a temporary, so
  // the file is written and closed when the statement ends.
  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  fs::path dir_;
};

TEST_F(BundleFolders, ResolveTheBinaryInsideOrTakeThePathAsItIs) {
  // This system's binary folder and file extension: x86_64-linux and .so, x86_64-win and .vst3.
  const fs::path binaries = fs::path("Contents") / kBinaryFolder;
  const std::string ext = std::string(".") + kBinaryExtension;
  // The upper-case form checks that the extension matches in either case. The cast to unsigned
  // char is needed because toupper is undefined for negative values other than EOF.
  std::string upper_ext = ext;
  for (char& c : upper_ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // With two binaries in the folder, the one named like the bundle must win over the other.
  touch(dir_ / "Foo.vst3" / binaries / ("Other" + ext));
  touch(dir_ / "Foo.vst3" / binaries / ("Foo" + ext));
  // No file here is named like the bundle, so the extension decides. A name that is nothing but
  // ".so" has no extension in std::filesystem's sense and must not be taken, which leaves Baz.
  touch(dir_ / "Bar.vst3" / binaries / ext);
  touch(dir_ / "Bar.vst3" / binaries / "readme.txt");
  touch(dir_ / "Bar.vst3" / binaries / ("Baz" + upper_ext));
  // The bundle exists but holds only folders of 32-bit systems; that gets its own error text,
  // different from a missing file.
  touch(dir_ / "Old.vst3/Contents/i386-linux/Old.so");
  touch(dir_ / "Old.vst3/Contents/x86-win/Old.vst3");
  touch(dir_ / "plain.vst3");

  struct Case {
    std::string path;
    fs::path binary;     // the binary found, or
    std::string error;   // the error text
  };
  const std::string d = dir_.string();
  // The trailing slash must change nothing, although the last component of such an fs::path is
  // empty.
  std::vector<Case> cases = {
      {d + "/Foo.vst3", dir_ / "Foo.vst3" / binaries / ("Foo" + ext), ""},
      {d + "/Foo.vst3/", dir_ / "Foo.vst3" / binaries / ("Foo" + ext), ""},
      {d + "/Bar.vst3", dir_ / "Bar.vst3" / binaries / ("Baz" + upper_ext), ""},
      {d + "/Old.vst3", "", "в бандле " + d + "/Old.vst3 нет бинарника для " + kBinaryFolder},
      {d + "/plain.vst3", dir_ / "plain.vst3", ""},
      {d + "/missing.vst3", "", "файл не найден: " + d + "/missing.vst3"},
  };
#ifndef _WIN32
  // Plug-in folders often hold links to bundles.
  fs::create_directory_symlink(dir_ / "Bar.vst3", dir_ / "Linked.vst3");
  fs::create_symlink(dir_ / "plain.vst3", dir_ / "file-link.vst3");
  // The result keeps the path through the link instead of the target's path.
  cases.push_back({d + "/Linked.vst3", dir_ / "Linked.vst3" / binaries / ("Baz" + upper_ext), ""});
  cases.push_back({d + "/file-link.vst3", dir_ / "file-link.vst3", ""});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto resolved = resolve_binary(c.path);
    ASSERT_EQ(resolved.ok(), c.error.empty());
    if (resolved.ok())
      EXPECT_EQ(*resolved, c.binary) << resolved->string();
    else
      EXPECT_EQ(resolved.error().chain(), c.error);
  }
}

TEST(Vst3Module, LoadFailuresSayWhy) {
  struct Case {
    std::string path;
    std::string error;
  };
  // A file that exists but is no library, so the failure comes from loading it and not from
  // looking for it.
  const std::string not_library = (kelvane::testing::build_dir() / "CMakeCache.txt").string();
  const Case cases[] = {
      {bundle("test3-no-factory").string(), "это не VST3-модуль (нет GetPluginFactory)"},
      {bundle("test3-null-factory").string(), "GetPluginFactory вернул null"},
      {bundle("test3-entry-false").string(), std::string(abi::kModuleEntryName) + " вернул ошибку"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto module = Module::load(c.path);
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().chain(), c.error);
  }
  const auto text = Module::load(not_library);
  ASSERT_FALSE(text.ok());
  // The first message is compared word for word; of the second, only its presence is checked.
  EXPECT_EQ(text.error().messages().front(),
            "не удалось загрузить " + not_library + " (32-битный файл или нет зависимостей?)");
  EXPECT_EQ(text.error().messages().size(), 2u);
}

TEST(Vst3Module, OneLoadServesEveryLiveInstanceAndTheLastOneUnloads) {
  // Must stand before the first load, because the constructor zeroes the counters read below.
  PluginJournal journal("test-synth3");
  ASSERT_TRUE(journal.ok());
  auto first = shared(bundle("test-synth3"));
  ASSERT_TRUE(first.ok()) << first.error().chain();
  auto second = shared(binary("test-synth3"));  // another spelling of the same binary
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(journal->module_entries, 1);
#ifndef _WIN32
  EXPECT_EQ(journal->entry_handle_given, 1);  // Windows modules are entered without it
#endif
  EXPECT_EQ((*first)->dll_path(), binary("test-synth3"));

  // Two owners share the module: the first reset leaves one, so the exit function may run only at
  // the second.
  first->reset();
  EXPECT_EQ(journal->module_exits, 0);
  second->reset();
  EXPECT_EQ(journal->module_exits, 1);

  // The dead entry is replaced by a fresh load.
  auto again = shared(bundle("test-synth3"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(journal->module_entries, 2);
  again->reset();
  EXPECT_EQ(journal->module_exits, 2);
}

TEST(Vst3Module, AnUncachedModuleIsItsOwn) {
  PluginJournal journal("test-gain3");
  auto cached = shared(bundle("test-gain3"));
  ASSERT_TRUE(cached.ok());
  {
    // Module::load goes past the cache, so the entry function runs again beside the live cached
    // module: 1 + 1 = 2. Leaving the scope exits this one alone, hence one exit afterwards.
    auto own = Module::load(bundle("test-gain3"));
    ASSERT_TRUE(own.ok());
    EXPECT_NE(own->factory(), nullptr);
    EXPECT_EQ(journal->module_entries, 2);
  }
  EXPECT_EQ(journal->module_exits, 1);
}

}  // namespace
}  // namespace vst3host::module
