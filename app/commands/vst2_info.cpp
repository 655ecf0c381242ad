/*
 * Prints a VST2 plug-in's machine kind and then the properties it reports. pe_arch must succeed
 * before probe is called, and report turns the result into text. A failure in either step ends the
 * command with that step's error.
 */
#include <cstdio>

#include <fmt/format.h>

#include "app/commands.h"
#include "app/commands/yes_no.h"
#include "platform/files.h"
#include "vst2host/arch.h"
#include "vst2host/effect.h"

namespace kelvane {

namespace {

std::string report(const vst2host::plugin::Vst2Info& info) {
  // The product is added in brackets when it is present and says something other than the name.
  const bool product_differs = !info.product.empty() && info.product != info.name;
  std::string out = fmt::format("«{}» — {}{}\n", info.name, info.vendor,
                                product_differs ? fmt::format(" ({})", info.product) : std::string{});
  // The cast prints the ID as an unsigned bit pattern: −1 would show as FFFFFFFF, with no minus
  // sign.
  out += fmt::format("  {} · категория {} · VST {} · ID {:08X} · версия {}\n",
                     info.is_synth ? "ИНСТРУМЕНТ" : "эффект", info.category, info.vst_version,
                     static_cast<std::uint32_t>(info.unique_id), info.version);
  out += fmt::format("  входов {}, выходов {}: {}\n", info.inputs, info.outputs, fmt::join(info.bus_names, ", "));
  out += fmt::format("  параметров {}, программ {}, состояние через chunk: {}, окно: {}, задержка: {} сэмплов\n",
                     info.params, info.programs, yes_no(info.program_chunks), yes_no(info.has_editor),
                     info.initial_delay);
  out += "\nПлагин выгружен без ошибок.\n";
  return out;
}

}  // namespace

// Further arguments are ignored.
common::Status cmd_vst2_info(Args args) {
  if (args.empty()) return common::Error::format("укажите путь к {}", vst2host::plugin::kPluginExtension);
  const std::filesystem::path path = platform::utf8_path(args[0]);
  const auto arch = KV_TRY(vst2host::plugin::pe_arch(path));
  fmt::print("Файл: {} ({})\n", path.string(), vst2host::plugin::arch_word(arch));
  // Flushed before the probe, so this line is already out should the plug-in bring the process
  // down.
  std::fflush(stdout);
  const auto info = KV_TRY(vst2host::plugin::probe(path));
  fmt::print("{}", report(info));
  std::fflush(stdout);
  return common::ok();
}

}  // namespace kelvane
