/*
 * Loads a small test module and checks that its functions can be called, that it is unloaded when
 * its owner goes or closes it, and that errors name what was missing. Whether the module is in the
 * process is asked of the system's loader, not of the class being tested.
 */
#include "platform/dynamic_library.h"

#include <fstream>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "tests/support/environment.h"

namespace platform {
namespace {

const std::filesystem::path kModule = KELVANE_TEST_MODULE;

bool is_loaded(const std::filesystem::path& file) {
  // RTLD_NOLOAD gives a handle only when the file is loaded already, and never loads it. That
  // handle counts as one more reference, so without the dlclose below the check itself would keep
  // the module loaded.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(DynamicLibrary, LoadsCallsAndUnloads) {
  ASSERT_FALSE(is_loaded(kModule));
  {
    auto library = DynamicLibrary::open(kModule);
    ASSERT_TRUE(library.ok()) << library.error().chain();
    EXPECT_TRUE(is_loaded(kModule));
    auto answer = library->symbol("kelvane_test_answer");
    ASSERT_TRUE(answer.ok()) << answer.error().chain();
    EXPECT_EQ(reinterpret_cast<int (*)()>(*answer)(), 42);

    // Moving keeps one owner; the moved-from library unloads nothing.
    DynamicLibrary moved = std::move(*library);
    EXPECT_TRUE(is_loaded(kModule));
    EXPECT_TRUE(moved.symbol("kelvane_test_answer").ok());
  }
  // Both the moved-from library and the new owner are destroyed by now.
  EXPECT_FALSE(is_loaded(kModule));

  auto library = DynamicLibrary::open(kModule);
  ASSERT_TRUE(library.ok());
  // Closing unloads at once, while the object still exists; asking it for a symbol afterwards is
  // an error.
  library->close();
  EXPECT_FALSE(is_loaded(kModule));
  EXPECT_FALSE(library->symbol("kelvane_test_answer").ok());
}

TEST(DynamicLibrary, MissingSymbolNamesIt) {
  auto library = DynamicLibrary::open(kModule);
  ASSERT_TRUE(library.ok());
  auto missing = library->symbol("VSTPluginMain");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().chain().find("VSTPluginMain"), std::string::npos) << missing.error().chain();
}

TEST(DynamicLibrary, RefusesWhatIsNoLibraryWithTheLoadersText) {
  const auto dir = kelvane::testing::fresh_temp_dir("dl");
  std::ofstream(dir / "fake.so") << "not a shared object";
  struct Case {
    std::filesystem::path path;
    std::string expected;
  };
  const Case cases[] = {
      {dir / "absent.so", "No such file"},
      {dir / "fake.so", "fake.so"},
      // A bare name is a file in the current folder, not the system's libc.
      {"libc.so.6", "libc.so.6"},
  };
  for (const auto& c : cases) {
    auto library = DynamicLibrary::open(c.path);
    ASSERT_FALSE(library.ok()) << c.path;
    EXPECT_NE(library.error().chain().find(c.expected), std::string::npos) << library.error().chain();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
