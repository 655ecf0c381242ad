/*
 * Starts the built program once per argument list and compares exit code, standard output and
 * standard error in full. Help must succeed with its whole text on standard output; a bad command
 * line must fail with one line on standard error and print nothing else. The expected texts are
 * written out here, so a change of wording in the program has to be repeated in this place.
 */
#include <gtest/gtest.h>

#include "app/tests/program.h"

namespace kelvane {
namespace {

using testing::run_kelvane;
using Strings = std::vector<std::string>;

// The Windows build names its own drivers, files and headers.
#ifdef _WIN32
constexpr std::string_view HELP = R"(Kelvane — этап 1: MIDI-вход → один инструмент → ASIO

Команды:
  kelvane                 (без параметров) — главное окно
  kelvane gui [--config ФАЙЛ] [--tab ИМЯ]
      Главное окно: слоты, микшер, слои, сцены, аудио, Panic. Проект — JSON-файл.
      --tab: вкладка при открытии — channels, slots, mixer, layers, scenes, audio, styles или song.

  kelvane run [--config ФАЙЛ] [--selftest]
      Играть: открывает MIDI-входы, загружает инструмент, выводит звук.
      Настройки — в kelvane.config.json рядом с exe (создаётся при первом запуске).
      --selftest: сам сыграет аккорд, педаль, pitch bend и Panic на −60 дБ и проверит результат.

  kelvane midi
      Список MIDI-входов.

  kelvane demo-mid ФАЙЛ.mid
      Записать тестовый MIDI-файл на 16 каналов (для команды play).

  kelvane devices
      Драйверы (ASIO, WASAPI) и устройства вывода: каналы, частота, буфер.

  kelvane sine [параметры]
      Тестовый синус. Параметры:
        --host ИМЯ       драйвер: ASIO или WASAPI (по умолчанию ASIO, если собран)
        --device ИМЯ     устройство (по умолчанию — устройство драйвера по умолчанию)
        --pair N         пара выходов: 1 = выходы 1–2, 2 = 3–4, … (по умолчанию 1)
        --freq ГЦ        частота (по умолчанию 440)
        --level ДБ       уровень в dBFS (по умолчанию −18)
        --seconds С      длительность (по умолчанию 5)
        --rate ГЦ        частота дискретизации (по умолчанию — как в драйвере)
        --buffer N       размер буфера в сэмплах (для ASIO обычно задаётся в панели драйвера)

  kelvane vst3-info ПУТЬ
      Загружает .vst3 (файл или папку-бандл), показывает классы, шины,
      контроллер и назначения MIDI (IMidiMapping), затем выгружает.

  kelvane vst2-info ПУТЬ.dll
      Разрядность (по PE-заголовку), тип, входы/выходы, параметры, программы,
      chunk, задержка, имена выходов VST2-плагина.

  kelvane scan [--all] [ПАПКА …]
      Ищет VST3 и VST2 в стандартных папках (или в указанных) и проверяет каждый
      плагин в отдельном процессе. 32-битные VST2 отмечаются «32-бит».
      --all — показать и DLL, которые не являются плагинами.
)";
#else
// Compared byte for byte, so spaces, dashes and the final line break count, and the text starts
// right after the opening bracket with no empty line. The tab names stand here as prose, separate
// from gui_usage in the failure test, and both must keep in step with the window's tabs. The
// program also accepts `scan-one` and the help words, which this text does not list.
constexpr std::string_view HELP = R"(Kelvane — этап 1: MIDI-вход → один инструмент → JACK

Команды:
  kelvane                 (без параметров) — главное окно
  kelvane gui [--config ФАЙЛ] [--tab ИМЯ]
      Главное окно: слоты, микшер, слои, сцены, аудио, Panic. Проект — JSON-файл.
      --tab: вкладка при открытии — channels, slots, mixer, layers, scenes, audio, styles или song.

  kelvane run [--config ФАЙЛ] [--selftest]
      Играть: открывает MIDI-входы, загружает инструмент, выводит звук.
      Настройки — в kelvane.config.json рядом с программой (создаётся при первом запуске).
      --selftest: сам сыграет аккорд, педаль, pitch bend и Panic на −60 дБ и проверит результат.

  kelvane midi
      Список MIDI-входов.

  kelvane demo-mid ФАЙЛ.mid
      Записать тестовый MIDI-файл на 16 каналов (для команды play).

  kelvane devices
      Драйверы (JACK, ALSA) и устройства вывода: каналы, частота, буфер.

  kelvane sine [параметры]
      Тестовый синус. Параметры:
        --host ИМЯ       драйвер: JACK или ALSA (по умолчанию JACK, если собран)
        --device ИМЯ     устройство (по умолчанию — устройство драйвера по умолчанию)
        --pair N         пара выходов: 1 = выходы 1–2, 2 = 3–4, … (по умолчанию 1)
        --freq ГЦ        частота (по умолчанию 440)
        --level ДБ       уровень в dBFS (по умолчанию −18)
        --seconds С      длительность (по умолчанию 5)
        --rate ГЦ        частота дискретизации (по умолчанию — как в драйвере)
        --buffer N       размер буфера в сэмплах (для JACK обычно задаётся в панели драйвера)

  kelvane vst3-info ПУТЬ
      Загружает .vst3 (файл или папку-бандл), показывает классы, шины,
      контроллер и назначения MIDI (IMidiMapping), затем выгружает.

  kelvane vst2-info ПУТЬ.so
      Разрядность (по ELF-заголовку), тип, входы/выходы, параметры, программы,
      chunk, задержка, имена выходов VST2-плагина.

  kelvane scan [--all] [ПАПКА …]
      Ищет VST3 и VST2 в стандартных папках (или в указанных) и проверяет каждый
      плагин в отдельном процессе. 32-битные VST2 отмечаются «32-бит».
      --all — показать и .so, которые не являются плагинами.
)";
#endif

// Three spellings lead to one command. The last list shows that help ignores what follows its
// word: even an unknown option is no error there.
TEST(CommandLine, HelpPrintsTheTextExactly) {
  for (const Strings& args : {Strings{"help"}, Strings{"-h"}, Strings{"--help"}, Strings{"-h", "extra", "--bogus"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto run = run_kelvane(args);
    EXPECT_EQ(run.exit_code, 0);
    // The whole captured output is compared, so extra text before or after the help fails as well.
    EXPECT_EQ(run.out, HELP);
    // A warning on standard error fails the case even when the help text is right.
    EXPECT_EQ(run.err, "");
  }
}

// Holds only what differs between cases; exit code 1 and an empty standard output are expected of
// all of them and tested in the loop.
struct Failure {
  Strings args;
  std::string error;  // the standard error line, without "ошибка: " and the line break
};

// The first five rows fail in the lookup of the command word, the other six in the options of
// `gui` and `run`. Both kinds leave the program the same way: as a status returned to main, which
// prints it and returns 1.
TEST(CommandLine, FailuresPrintOneErrorLineAndExitWithOne) {
  // Common tail of the `gui` errors. The parser joins the window's tab names with "|", so a change
  // in their names or order must be repeated here.
  const std::string gui_usage = ": gui [--config ФАЙЛ] [--tab channels|slots|mixer|layers|scenes|audio|styles|song]";
  // Words match exactly: "Help" differs in case, and "scan-one2" must not pass for "scan-one" by
  // its beginning. An empty argument is still an argument, so it is refused instead of opening the
  // main window. In the row with "one" and "two", "a.json" is the value of --config, so "two" is
  // the last stray word. With `run`, "--loud" comes before the dangling --config and is the fault
  // reported.
  const std::vector<Failure> cases = {
      {{"Help"}, "неизвестная команда «Help». Справка: kelvane --help"},
      {{"HELP"}, "неизвестная команда «HELP». Справка: kelvane --help"},
      {{""}, "неизвестная команда «». Справка: kelvane --help"},
      {{"--run"}, "неизвестная команда «--run». Справка: kelvane --help"},
      {{"scan-one2"}, "неизвестная команда «scan-one2». Справка: kelvane --help"},
      {{"gui", "one", "two", "--config", "a.json"}, "неизвестный параметр «two»" + gui_usage},
      {{"gui", "--tab", "nosuchtab"}, "неизвестная вкладка «nosuchtab»" + gui_usage},
      {{"gui", "--config", "a.json", "--tab", "Song"}, "неизвестная вкладка «Song»" + gui_usage},
      {{"run", "--config"}, "после --config нужен путь к файлу"},
      {{"run", "--selftest", "--loud"}, "неизвестный параметр «--loud»"},
      {{"run", "--loud", "--config"}, "неизвестный параметр «--loud»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto run = run_kelvane(c.args);
    // A program that did not exit normally leaves -1 here, so a crash is not taken for an orderly
    // failure.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // The whole stream must equal this one line, so a second message fails the case too.
    EXPECT_EQ(run.err, "ошибка: " + c.error + "\n");
  }
}

}  // namespace
}  // namespace kelvane
