#include <cstdio>

#include "app/commands.h"

namespace kelvane {
namespace {

constexpr std::string_view HELP = R"(Kelvane — этап 1: MIDI-вход → один инструмент → JACK

Команды:
  kelvane                 (без параметров) — главное окно
  kelvane gui [--config ФАЙЛ]
      Главное окно: слоты, микшер, слои, сцены, аудио, Panic. Проект — JSON-файл.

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

}  // namespace

// Further arguments are ignored.
common::Status cmd_help(Args) {
  std::fwrite(HELP.data(), 1, HELP.size(), stdout);
  return common::ok();
}

}  // namespace kelvane
