/*
 * Runs the built program with `vst2-info` on test plug-ins and compares its report, error text and
 * exit code. A successful run prints the file line, the report and a closing line about unloading.
 * Failures are told apart by whether the file line was already printed when they occurred.
 */
#include <gtest/gtest.h>

#include "app/tests/program.h"
#include "tests/support/environment.h"
#include "vst2host/tests/test_plugins.h"

namespace kelvane {
namespace {

using testing::run_kelvane;

std::string plugin_path(const std::string& name) {
  return vst2host::testing::test_plugin(name).string();
}

TEST(Vst2InfoCommand, PrintsTheReport) {
  // The report leaves out the file line and the closing line; both are added in the loop, because
  // the path depends on the build folder.
  struct Case {
    std::string plugin;
    std::string report;
  };
  // Outputs are named in pairs, so the third plug-in's 3 outputs give two names, "Front" and "Out
  // 3/4".
  const Case cases[] = {
      {"test-synth",
       "«Test Synth» — Kelvane Tests\n"
       "  ИНСТРУМЕНТ · категория 2 · VST 2400 · ID 4B547379 · версия 1000\n"
       "  входов 0, выходов 2: Main\n"
       "  параметров 3, программ 4, состояние через chunk: да, окно: да, задержка: 0 сэмплов\n"},
      {"test-gain",
       "«Test Gain» — Kelvane Tests (Gain Stage)\n"
       "  эффект · категория 1 · VST 2400 · ID 4B546761 · версия 7\n"
       "  входов 2, выходов 2: Out 1/2\n"
       "  параметров 2, программ 2, состояние через chunk: нет, окно: нет, задержка: 64 сэмплов\n"},
      {"test-three-outputs",
       "«Odd» — Kelvane Tests\n"
       "  ИНСТРУМЕНТ · категория 2 · VST 0 · ID 00000000 · версия 0\n"
       "  входов 0, выходов 3: Front, Out 3/4\n"
       "  параметров 0, программ 0, состояние через chunk: нет, окно: нет, задержка: 0 сэмплов\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    const auto path = plugin_path(c.plugin);
    // The second argument must have no effect.
    const auto run = run_kelvane({"vst2-info", path, "ignored"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Файл: " + path + " (64-бит)\n" + c.report + "\nПлагин выгружен без ошибок.\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(Vst2InfoCommand, FailsBeforeOrAfterTheFileLine) {
  const auto none = run_kelvane({"vst2-info"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, std::string("ошибка: укажите путь к ") + vst2host::plugin::kPluginExtension + "\n");

  // An unreadable file fails before the file line, so stdout stays empty. The text after the last
  // colon is not compared.
  const auto missing = run_kelvane({"vst2-info", "/nonexistent/plugin.so"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("ошибка: не удалось прочитать /nonexistent/plugin.so: ", 0), 0u) << missing.err;

  // Here the file was read and its width printed before creating the instance failed, so stdout
  // keeps that one line.
  const auto path = plugin_path("test-null-entry");
  const auto null_entry = run_kelvane({"vst2-info", path});
  EXPECT_EQ(null_entry.exit_code, 1);
  EXPECT_EQ(null_entry.out, "Файл: " + path + " (64-бит)\n");
  EXPECT_EQ(null_entry.err,
            "ошибка: плагин не создал экземпляр (VSTPluginMain вернул null — нет лицензии или ошибка "
            "инициализации?)\n");

#ifndef _WIN32  // the 32-bit test plug-ins and Debian's plug-ins are Linux files
  // This command refuses a 32-bit plug-in after naming its width, whereas `scan` lists such
  // plug-ins.
  const auto x86 = plugin_path("test-synth-32");
  const auto bridged = run_kelvane({"vst2-info", x86});
  EXPECT_EQ(bridged.exit_code, 1);
  EXPECT_EQ(bridged.out, "Файл: " + x86 + " (32-бит)\n");
  EXPECT_EQ(bridged.err, "ошибка: " + x86 + " — 32-бит .so, нужен 32-битный мост (этап 3b)\n");
#endif
}

#ifndef _WIN32
TEST(Vst2InfoCommand, DescribesARealPlugin) {
  const std::string path = "/usr/lib/vst/Kars-vst.so";
  KELVANE_REQUIRE(std::filesystem::exists(path), "needs Debian's dpf-plugins-vst");
  const auto run = run_kelvane({"vst2-info", path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Stops after the category, because the rest of the line depends on the installed package.
  EXPECT_EQ(run.out.rfind("Файл: " + path + " (64-бит)\n«Kars» — falkTX\n  ИНСТРУМЕНТ · категория 2 · ", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("\nПлагин выгружен без ошибок.\n"), std::string::npos);
}
#endif

}  // namespace
}  // namespace kelvane
