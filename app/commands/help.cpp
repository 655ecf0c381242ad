/*
 * Prints the command help from one text shared by all systems. HELP holds named placeholders, and
 * cmd_help fills them with the words chosen for this system in WORDS and with the plug-in file
 * words from vst2host. The commands are thus described once, and what differs between systems
 * stays out of the text.
 */
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "app/commands.h"
#include "vst2host/arch.h"

namespace kelvane {
namespace {

// The help, with this system's drivers, program folder, plug-in files and their headers.
constexpr std::string_view HELP = R"(Kelvane — этап 1: MIDI-вход → один инструмент → {driver}

Команды:
  kelvane                 (без параметров) — главное окно
  kelvane gui [--config ФАЙЛ] [--tab ИМЯ]
      Главное окно: слоты, микшер, слои, сцены, аудио, Panic. Проект — JSON-файл.
      --tab: вкладка при открытии — channels, slots, mixer, layers, scenes, audio, styles или song.

  kelvane run [--config ФАЙЛ] [--selftest]
      Играть: открывает MIDI-входы, загружает инструмент, выводит звук.
      Настройки — в kelvane.config.json рядом с {folder} (создаётся при первом запуске).
      --selftest: сам сыграет аккорд, педаль, pitch bend и Panic на −60 дБ и проверит результат.

  kelvane midi
      Список MIDI-входов.

  kelvane demo-mid ФАЙЛ.mid
      Записать тестовый MIDI-файл на 16 каналов (для команды play).

  kelvane devices
      Драйверы ({driver}, {other_driver}) и устройства вывода: каналы, частота, буфер.

  kelvane sine [параметры]
      Тестовый синус. Параметры:
        --host ИМЯ       драйвер: {driver} или {other_driver} (по умолчанию {driver}, если собран)
        --device ИМЯ     устройство (по умолчанию — устройство драйвера по умолчанию)
        --pair N         пара выходов: 1 = выходы 1–2, 2 = 3–4, … (по умолчанию 1)
        --freq ГЦ        частота (по умолчанию 440)
        --level ДБ       уровень в dBFS (по умолчанию −18)
        --seconds С      длительность (по умолчанию 5)
        --rate ГЦ        частота дискретизации (по умолчанию — как в драйвере)
        --buffer N       размер буфера в сэмплах (для {driver} обычно задаётся в панели драйвера)

  kelvane vst3-info ПУТЬ
      Загружает .vst3 (файл или папку-бандл), показывает классы, шины,
      контроллер и назначения MIDI (IMidiMapping), затем выгружает.

  kelvane vst2-info ПУТЬ{extension}
      Разрядность (по {header}-заголовку), тип, входы/выходы, параметры, программы,
      chunk, задержка, имена выходов VST2-плагина.

  kelvane scan [--all] [ПАПКА …]
      Ищет VST3 и VST2 в стандартных папках (или в указанных) и проверяет каждый
      плагин в отдельном процессе. 32-битные VST2 отмечаются «32-бит».
      --all — показать и {files}, которые не являются плагинами.
)";

// The members are filled by position, so a change of their order or number must be made in both
// WORDS initialisers below.
struct SystemWords {
  const char* driver;        // the default audio driver
  const char* other_driver;  // the other one
  const char* folder;        // where the project file lies: beside ...
  const char* header;        // the plug-in file's header that tells its machine kind
};
#ifdef _WIN32
// With these words the help names ASIO as the default driver and says that the project file lies
// beside the exe.
constexpr SystemWords WORDS{"ASIO", "WASAPI", "exe", "PE"};
#else
// Used on every system but Windows. The folder word is in the case that «рядом с» needs in the
// help's sentence.
constexpr SystemWords WORDS{"JACK", "ALSA", "программой", "ELF"};
#endif

}  // namespace

// Further arguments are ignored.
common::Status cmd_help(Args) {
  // fmt::runtime puts off the check of the format string until the call, so a placeholder without
  // a matching argument here throws instead of failing the build. A new {name} in HELP needs its
  // fmt::arg, and a literal brace in the text must be doubled.
  const std::string text = fmt::format(
      fmt::runtime(HELP), fmt::arg("driver", WORDS.driver), fmt::arg("other_driver", WORDS.other_driver),
      fmt::arg("folder", WORDS.folder), fmt::arg("extension", vst2host::plugin::kPluginExtension),
      fmt::arg("header", WORDS.header), fmt::arg("files", vst2host::plugin::kPluginFileWord));
  // The finished text is written by its length and not formatted again, so braces or percent signs
  // in it would come out as they are.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return common::ok();
}

}  // namespace kelvane
