// Finding the binary in a bundle, loading modules with their entry functions, and the per-thread module cache.

#include "vst3host/module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vst3host/tests/test_bundles.h"

namespace vst3host::module {
namespace {

namespace fs = std::filesystem;
using testing::binary;
using testing::bundle;
using testing::PluginJournal;

class BundleFolders : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("vst3-bundles"); }
  void TearDown() override { fs::remove_all(dir_); }

  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  fs::path dir_;
};

TEST_F(BundleFolders, ResolveTheBinaryInsideOrTakeThePathAsItIs) {
  touch(dir_ / "Foo.vst3/Contents/x86_64-linux/Other.so");
  touch(dir_ / "Foo.vst3/Contents/x86_64-linux/Foo.so");
  touch(dir_ / "Bar.vst3/Contents/x86_64-linux/.so");
  touch(dir_ / "Bar.vst3/Contents/x86_64-linux/readme.txt");
  touch(dir_ / "Bar.vst3/Contents/x86_64-linux/Baz.SO");
  touch(dir_ / "Old.vst3/Contents/i386-linux/Old.so");
  touch(dir_ / "plain.vst3");
  fs::create_directory_symlink(dir_ / "Bar.vst3", dir_ / "Linked.vst3");
  fs::create_symlink(dir_ / "plain.vst3", dir_ / "file-link.vst3");

  struct Case {
    std::string path;
    std::string result;  // the binary, or the error text
    bool ok;
  };
  const std::string d = dir_.string();
  const Case cases[] = {
      {d + "/Foo.vst3", d + "/Foo.vst3/Contents/x86_64-linux/Foo.so", true},
      {d + "/Foo.vst3/", d + "/Foo.vst3/Contents/x86_64-linux/Foo.so", true},
      {d + "/Bar.vst3", d + "/Bar.vst3/Contents/x86_64-linux/Baz.SO", true},
      {d + "/Old.vst3", "в бандле " + d + "/Old.vst3 нет бинарника для x86_64-linux", false},
      {d + "/plain.vst3", d + "/plain.vst3", true},
      {d + "/Linked.vst3", d + "/Linked.vst3/Contents/x86_64-linux/Baz.SO", true},
      {d + "/file-link.vst3", d + "/file-link.vst3", true},
      {d + "/missing.vst3", "файл не найден: " + d + "/missing.vst3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto resolved = resolve_binary(c.path);
    ASSERT_EQ(resolved.ok(), c.ok);
    EXPECT_EQ(c.ok ? resolved->string() : resolved.error().chain(), c.result);
  }
}

TEST(Vst3Module, LoadFailuresSayWhy) {
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string not_library = (kelvane::testing::build_dir() / "CMakeCache.txt").string();
  const Case cases[] = {
      {bundle("test3-no-factory").string(), "это не VST3-модуль (нет GetPluginFactory)"},
      {bundle("test3-null-factory").string(), "GetPluginFactory вернул null"},
      {bundle("test3-entry-false").string(), "ModuleEntry вернул ошибку"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto module = Module::load(c.path);
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().chain(), c.error);
  }
  const auto text = Module::load(not_library);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().messages().front(),
            "не удалось загрузить " + not_library + " (32-битный файл или нет зависимостей?)");
  EXPECT_EQ(text.error().messages().size(), 2u);
}

TEST(Vst3Module, OneLoadServesEveryLiveInstanceAndTheLastOneUnloads) {
  PluginJournal journal("test-synth3");
  ASSERT_TRUE(journal.ok());
  auto first = shared(bundle("test-synth3"));
  ASSERT_TRUE(first.ok()) << first.error().chain();
  auto second = shared(binary("test-synth3"));  // another spelling of the same binary
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(journal->module_entries, 1);
  EXPECT_EQ(journal->entry_handle_given, 1);
  EXPECT_EQ((*first)->dll_path(), binary("test-synth3"));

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
    auto own = Module::load(bundle("test-gain3"));
    ASSERT_TRUE(own.ok());
    EXPECT_NE(own->factory(), nullptr);
    EXPECT_EQ(journal->module_entries, 2);
  }
  EXPECT_EQ(journal->module_exits, 1);
}

}  // namespace
}  // namespace vst3host::module
