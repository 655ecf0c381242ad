/*
 * Looks at one plug-in file in the calling process and fills an Entry. The extension picks the
 * branch: "vst3" goes to the module inspection, anything else to the VST2 branch, which reads the
 * machine kind first and then loads a 32-bit plug-in or calls the VST2 probe for the others.
 * Failures land in the entry's error text, and the fields set before them stay filled.
 */
#include "console/scan_probe.h"

#include <memory>

#include "common/text.h"
#include "engine/queue.h"
#include "vst2host/arch.h"
#include "vst2host/effect.h"
#include "vst2host/load.h"
#include "vst3host/module_report.h"

namespace kelvane::scan {

namespace {

constexpr double kProbeRate = 48000.0;
constexpr std::string_view kNoEntryPoint = "нет VSTPluginMain";

const char* kind_word(bool instrument) { return instrument ? "instrument" : "effect"; }

Entry probe_vst3(Entry entry) {
  entry.format = "VST3";
  entry.arch = "64-бит";
  auto report = vst3host::inspect::inspect(entry.path);
  if (!report) {
    entry.error = report.error().chain();
    return entry;
  }
  if (!report->component) {
    entry.error = "нет аудиокомпонента";
    return entry;
  }
  const auto& component = *report->component;
  entry.kind = kind_word(component.instrument);
  entry.name = component.name;
  // The factory's vendor is used only when the module lists no classes; an empty vendor on the
  // first class stays empty.
  entry.vendor = report->classes.empty() ? report->factory_vendor : report->classes.front().vendor;
  // Adds up the channels of all output buses: one stereo and two mono buses give 4.
  for (const auto& bus : component.audio_outputs) entry.outputs += bus.channels;
  entry.latency = static_cast<std::int32_t>(component.latency.value_or(0));
  return entry;
}

void fail_vst2(Entry& entry, const common::Error& error) {
  entry.error = error.chain();
  // The verdict hangs on the wording of the error chain, so `kNoEntryPoint` has to match the text
  // used where that error is made.
  entry.not_a_plugin = entry.error.find(kNoEntryPoint) != std::string::npos;
}

Entry probe_vst2(Entry entry) {
  entry.format = "VST2";
  const auto arch = vst2host::plugin::pe_arch(entry.path);
  if (!arch) {
    entry.error = arch.error().chain();
    entry.not_a_plugin = true;
    return entry;
  }
  entry.arch = vst2host::plugin::arch_word(*arch);
  if (arch->kind == vst2host::plugin::Arch::X86) {
    auto transport = std::make_shared<engine::queue::Transport>(120.0);
    auto loaded = vst2host::plugin::load(entry.path, kProbeRate, std::move(transport));
    if (!loaded) {
      fail_vst2(entry, loaded.error());
      return entry;
    }
    entry.kind = kind_word(loaded->instrument);
    entry.name = loaded->instance->name();
    entry.vendor = loaded->instance->vendor();
    // Each output bus counts as a stereo pair, so 3 buses give 6. The latency keeps its default of
    // 0 on this branch.
    entry.outputs = static_cast<std::int32_t>(2 * loaded->processor->output_buses());
    return entry;  // releasing the plug-in ends its bridge
  }
  const auto info = vst2host::plugin::probe(entry.path);
  if (!info) {
    fail_vst2(entry, info.error());
    return entry;
  }
  entry.kind = kind_word(info->is_synth);
  entry.name = info->name;
  entry.vendor = info->vendor;
  entry.outputs = info->outputs;
  entry.latency = info->initial_delay;
  return entry;
}

}  // namespace

std::string_view extension_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // Cutting to the last component first keeps dots in folder names out: "/a.b/c" has no extension,
  // while "/a/x.y.so" gives "so".
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

Entry probe(const std::string& path) {
  Entry entry;
  entry.path = path;
  if (common::text::equals_ascii_case_insensitive(extension_of(path), "vst3")) return probe_vst3(std::move(entry));
  return probe_vst2(std::move(entry));
}

}  // namespace kelvane::scan
