/*
 * Runs the program's vst3-info command on the test bundles under tests/plugins and compares the
 * exit code, the report and the error text with what a user should see. The bundle path and the
 * binary line are built at run time, since they depend on the build directory and the platform;
 * the other expected text is literal. Whole reports are compared first, then chosen fragments of
 * longer ones, then the messages of runs that end in an error. The bundles must be built before
 * the tests run.
 */
#include <utility>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/tests/program.h"
#include "tests/support/environment.h"

namespace kelvane {
namespace {

using testing::run_kelvane;

// Takes the name without its extension. The same string goes to the command line and, through
// binary_line, into the expected report, so both spell the path alike.
std::string bundle(const std::string& name) {
  return (kelvane::testing::build_dir() / "tests" / "plugins" / (name + ".vst3")).string();
}

// The binary inside: Contents/x86_64-linux/<name>.so, on Windows Contents\x86_64-win\<name>.vst3.
std::string binary_line(const std::string& name) {
#ifdef _WIN32
  const auto inside = std::filesystem::path("Contents") / "x86_64-win" / (name + ".vst3");
#else
  const auto inside = std::filesystem::path("Contents") / "x86_64-linux" / (name + ".so");
#endif
  // Ends with a newline because the caller appends the rest of the report directly. On Linux,
  // "test-gain3" gives a path ending in test-gain3.vst3/Contents/x86_64-linux/test-gain3.so.
  return "Бинарник: " + (std::filesystem::path(bundle(name)) / inside).string() + "\n";
}

TEST(Vst3InfoCommand, PrintsTheReport) {
  struct Case {
    std::string plugin;
    std::string report;  // after the binary line
  };
  // Three shapes of report: an instrument with a separate, connected controller; an effect whose
  // controller lives in the component; and a factory with a controller class only. The last report
  // stops after the class list, without the unloading line, and its empty version and SDK fields
  // leave their spaces in place.
  const Case cases[] = {
      {"test-synth3",
       "Фабрика: Kelvane Tests  https://kelvane.test\n"
       "\n"
       "Классы (2):\n"
       "  • Audio Module Class — «Test Synth 3»\n"
       "      подкатегории: Instrument|Synth\n"
       "      Kelvane Tests · версия 3.1.4 · SDK VST 3.7.9 · CID 4B454C5653594E33434F4D5000000001\n"
       "  • Component Controller Class — «Test Synth 3 Controller»\n"
       "      Kelvane Tests · версия 3.1.4 · SDK VST 3.7.9 · CID 4B454C5653594E334354524C00000002\n"
       "\n"
       "Компонент «Test Synth 3»: ИНСТРУМЕНТ\n"
       "  32 бита: да, 64 бита: нет, задержка: 0 сэмплов\n"
       "  Аудиовходы: 0\n"
       "  Аудиовыходы: 2\n"
       "     1. «Main» — 2 кан., основная, включена\n"
       "     2. «Aux» — 2 кан., дополнительная, выключена\n"
       "  MIDI-входы (event bus): 1\n"
       "     1. «MIDI In» — 16 MIDI-каналов, основная, включена\n"
       "  MIDI-выходы: 0\n"
       "  Контроллер: отдельный объект, соединён, параметров: 5\n"
       "  IMidiMapping: есть, назначения на 16 из 16 MIDI-каналов\n"
       "    канал 1: CC [7, 10], pitch bend: да, aftertouch: нет, program change: нет\n"
       "  IUnitInfo: юнитов 2, списков программ 1 [«Factory» (8)]; параметров program change: 1, MIDI-каналов с "
       "program change: 16\n"
       "\n"
       "Плагин выгружен без ошибок.\n"},
      {"test-gain3",
       "Фабрика: Kelvane Tests  https://kelvane.test\n"
       "\n"
       "Классы (1):\n"
       "  • Audio Module Class — «Test Gain 3»\n"
       "      подкатегории: Fx|Dynamics\n"
       "      Kelvane Tests · версия 2.0.0 · SDK VST 3.7.0 · CID 4B454C564741494E3300000000000001\n"
       "\n"
       "Компонент «Test Gain 3»: эффект\n"
       "  32 бита: да, 64 бита: нет, задержка: 64 сэмплов\n"
       "  Аудиовходы: 2\n"
       "     1. «Main In» — 2 кан., основная, включена\n"
       "     2. «Sidechain» — 2 кан., дополнительная, выключена\n"
       "  Аудиовыходы: 1\n"
       "     1. «Main Out» — 2 кан., основная, включена\n"
       "  MIDI-входы (event bus): 0\n"
       "  MIDI-выходы: 0\n"
       "  Контроллер: в компоненте, параметров: 2\n"
       "  IMidiMapping: нет (CC, pitch bend и aftertouch плагин не принимает)\n"
       "  IUnitInfo: нет; параметров program change: 0\n"
       "\n"
       "Плагин выгружен без ошибок.\n"},
      {"test3-controller-only",
       "Фабрика: Kelvane Tests  https://kelvane.test\n"
       "\n"
       "Классы (1):\n"
       "  • Component Controller Class — «Odd 3 Controller»\n"
       "      Kelvane Tests · версия  · SDK  · CID 4B454C564F4444330000000000000002\n"
       "\n"
       "Аудиокомпонента нет (класс «Audio Module Class» не найден).\n"},
  };
  for (const auto& c : cases) {
    // The expectations below do not stop the loop, so the trace tells which bundle a failure
    // belongs to.
    SCOPED_TRACE(c.plugin);
    // The extra argument after the path must change nothing in the report.
    const auto run = run_kelvane({"vst3-info", bundle(c.plugin), "ignored"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, binary_line(c.plugin) + c.report);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Vst3InfoCommand, BusShapesControllerWithoutConnectionAndAnActivationThatFails) {
  const auto shapes = run_kelvane({"vst3-info", bundle("test-shapes3")});
  EXPECT_EQ(shapes.exit_code, 0);
  // Each fragment is searched for on its own, so order is pinned only inside a fragment. Output 2
  // and the controllers between 2 and 126 are not compared.
  for (const char* line : {"\nКомпонент «Test Shapes 3»: ИНСТРУМЕНТ\n"
                           "  32 бита: да, 64 бита: да, задержка: 48000 сэмплов\n",
                           "  Аудиовыходы: 4\n     1. «Main» — 2 кан., основная, включена\n",
                           "     3. «Mono» — 1 кан., дополнительная, выключена\n"
                           "     4. «CV» — 1 кан., дополнительная, выключена\n",
                           "  MIDI-выходы: 1\n     1. «MIDI Out» — 16 MIDI-каналов, основная, включена\n",
                           "  Контроллер: отдельный объект, НЕ соединён, параметров: 2049\n",
                           "    канал 1: CC [0, 1, 2, ",
                           ", 126, 127], pitch bend: нет, aftertouch: да, program change: нет\n",
                           "  IUnitInfo: нет; параметров program change: 0\n"})
    EXPECT_NE(shapes.out.find(line), std::string::npos) << line << "\n" << shapes.out;

  // A component that refuses activation still gets a report and exit code 0; a dash with the
  // reason stands where the latency number would be.
  const auto inactive = run_kelvane({"vst3-info", bundle("test3-activate-refused")});
  EXPECT_EQ(inactive.exit_code, 0);
  EXPECT_NE(inactive.out.find("  32 бита: да, 64 бита: нет, задержка: — (не активировался)\n"), std::string::npos)
      << inactive.out;
}

TEST(Vst3InfoCommand, Failures) {
  const auto none = run_kelvane({"vst3-info"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "ошибка: укажите путь к .vst3\n");

  // The path comes back in the message as it was typed, so one expected text serves every
  // platform.
  const auto missing = run_kelvane({"vst3-info", "/nonexistent/Synth.vst3"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "ошибка: файл не найден: /nonexistent/Synth.vst3\n");

  // Unlike a refused activation, a failed initialisation ends the command with 1. The component's
  // name is already known by then, yet no part of the report may reach standard output.
  const auto refusing = run_kelvane({"vst3-info", bundle("test3-init-fails")});
  EXPECT_EQ(refusing.exit_code, 1);
  EXPECT_EQ(refusing.out, "");
  EXPECT_EQ(refusing.err, "ошибка: компонент «Odd 3» не инициализировался\n");

  const auto not_a_module = run_kelvane({"vst3-info", bundle("test3-no-factory")});
  EXPECT_EQ(not_a_module.err, "ошибка: это не VST3-модуль (нет GetPluginFactory)\n");

  // What a slot would refuse to load, refused with the same text.
  const std::pair<const char*, const char*> too_big[] = {{"test3-huge-buses", "1 входов, 2147483647 выходов"},
                                                         {"test3-huge-channels", "2 входов, 2000000000 выходов"}};
  // The first output count, 2147483647, is the largest signed 32-bit value. The refusal must come
  // before any report text and still print the counts in full.
  for (const auto& [plugin, counts] : too_big) {
    const auto run = run_kelvane({"vst3-info", bundle(plugin)});
    EXPECT_EQ(run.exit_code, 1) << plugin;
    EXPECT_EQ(run.out, "") << plugin;
    // For the second pair the brackets hold "2 входов, 2000000000 выходов". Both bundles name
    // their component «Odd 3», so the streamed plugin name is what tells them apart in a failure.
    EXPECT_EQ(run.err, fmt::format("ошибка: «Odd 3»: слишком много каналов ({})\n", counts));
  }
}

}  // namespace
}  // namespace kelvane
