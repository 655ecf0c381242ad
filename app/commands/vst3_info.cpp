/*
 * Inspects a VST3 module and prints its factory, classes and audio component. inspect gathers
 * everything into a PluginReport first, so a failure there prints no partial report. The text is
 * then built from the outside in: report calls component_lines, which calls bus_group for the
 * buses and controller_lines for the controller. Optional parts that are absent get a line saying
 * so.
 */
#include <cstdio>

#include <fmt/format.h>

#include "app/commands.h"
#include "app/commands/yes_no.h"
#include "platform/files.h"
#include "vst3host/module_report.h"

namespace kelvane {

namespace {

using vst3host::inspect::BusReport;
using vst3host::inspect::ComponentReport;
using vst3host::inspect::ControllerReport;
using vst3host::inspect::PluginReport;

// The caller gives the unit text, which lets audio and MIDI buses share this function. An empty
// list leaves just the title with a count of 0.
std::string bus_group(const char* title, const char* unit, const std::vector<BusReport>& buses) {
  std::string out = fmt::format("  {}: {}\n", title, buses.size());
  for (std::size_t i = 0; i < buses.size(); ++i) {
    const auto& bus = buses[i];
    out += fmt::format("    {:>2}. «{}» — {} {}, {}{}\n", i + 1, bus.name, bus.channels, unit,
                       bus.main ? "основная" : "дополнительная", bus.default_active ? ", включена" : ", выключена");
  }
  return out;
}

std::string controller_lines(const ControllerReport& c) {
  // Whether the controller is connected is told for a separate object alone; one that lives in the
  // component has no such link to report.
  std::string out = fmt::format("  Контроллер: {}{}, параметров: {}\n",
                                c.in_component ? "в компоненте" : "отдельный объект",
                                c.in_component ? "" : c.connected ? ", соединён" : ", НЕ соединён", c.parameters);
  // The count covers all 16 channels, while the details below it are those of the first channel.
  if (const auto& m = c.midi_mapping) {
    out += fmt::format("  IMidiMapping: есть, назначения на {} из 16 MIDI-каналов\n", m->channels_assigned);
    out += fmt::format("    канал 1: CC [{}], pitch bend: {}, aftertouch: {}, program change: {}\n",
                       fmt::join(m->first_channel_ccs, ", "), yes_no(m->pitch_bend), yes_no(m->aftertouch),
                       yes_no(m->program_change));
  } else {
    out += "  IMidiMapping: нет (CC, pitch bend и aftertouch плагин не принимает)\n";
  }
  // The number of program change parameters belongs to the controller itself, so it is printed
  // with or without unit information.
  if (const auto& u = c.units) {
    std::string lists;
    // Two lists could print as [«Bank A» (128), «Bank B» (64)]; with none, the text stays empty
    // and the brackets are left out.
    if (!u->program_lists.empty()) {
      std::vector<std::string> entries;
      for (const auto& list : u->program_lists) entries.push_back(fmt::format("«{}» ({})", list.name, list.programs));
      lists = fmt::format(" [{}]", fmt::join(entries, ", "));
    }
    out += fmt::format(
        "  IUnitInfo: юнитов {}, списков программ {}{}; параметров program change: {}, MIDI-каналов с program change: "
        "{}\n",
        u->units, u->program_lists.size(), lists, c.program_change_parameters, u->program_change_channels);
  } else {
    out += fmt::format("  IUnitInfo: нет; параметров program change: {}\n", c.program_change_parameters);
  }
  return out;
}

std::string component_lines(const ComponentReport& c) {
  std::string out = fmt::format("\nКомпонент «{}»: {}\n", c.name, c.instrument ? "ИНСТРУМЕНТ" : "эффект");
  // Latency is optional: a measured zero prints as «0 сэмплов», while the dash means that no value
  // was obtained.
  out += fmt::format("  32 бита: {}, 64 бита: {}, задержка: {}\n", yes_no(c.sample32), yes_no(c.sample64),
                     c.latency ? fmt::format("{} сэмплов", *c.latency) : std::string("— (не активировался)"));
  out += bus_group("Аудиовходы", "кан.", c.audio_inputs);
  out += bus_group("Аудиовыходы", "кан.", c.audio_outputs);
  out += bus_group("MIDI-входы (event bus)", "MIDI-каналов", c.event_inputs);
  out += bus_group("MIDI-выходы", "MIDI-каналов", c.event_outputs);
  out += c.controller ? controller_lines(*c.controller) : std::string("  Контроллер: нет\n");
  return out;
}

std::string report(const PluginReport& r) {
  std::string out = fmt::format("Бинарник: {}\n", r.path.string());
  out += fmt::format("Фабрика: {}  {}\n", r.factory_vendor, r.factory_url);
  out += fmt::format("\nКлассы ({}):\n", r.classes.size());
  for (const auto& c : r.classes) {
    out += fmt::format("  • {} — «{}»\n", c.category, c.name);
    // Without subcategories the line is dropped rather than printed empty.
    if (!c.subcategories.empty()) out += fmt::format("      подкатегории: {}\n", c.subcategories);
    out += fmt::format("      {} · версия {} · SDK {} · CID {}\n", c.vendor, c.version, c.sdk_version, c.class_id);
  }
  // A module may list classes and still have no audio component; the report then ends after the
  // class list with this note.
  if (!r.component) return out + "\nАудиокомпонента нет (класс «Audio Module Class» не найден).\n";
  return out + component_lines(*r.component) + "\nПлагин выгружен без ошибок.\n";
}

}  // namespace

// Further arguments are ignored.
common::Status cmd_vst3_info(Args args) {
  if (args.empty()) return common::Error("укажите путь к .vst3");
  const auto inspected = KV_TRY(vst3host::inspect::inspect(platform::utf8_path(args[0])));
  fmt::print("{}", report(inspected));
  std::fflush(stdout);
  return common::ok();
}

}  // namespace kelvane
