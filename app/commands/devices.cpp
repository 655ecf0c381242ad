/*
 * Prints each audio host with its output devices and their properties. A host whose devices cannot
 * be listed gets an error line and the loop goes on, so one failing driver does not hide the
 * others and the command still succeeds.
 */
#include <cstdio>

#include <fmt/format.h>

#include "app/commands.h"
#include "engine/backend.h"

namespace kelvane {
namespace {

std::string buffer_text(const engine::backend::OutputDevice& device) {
  // An unknown range shows a question mark. Equal ends are printed once: 256 and 256 give «буфер
  // 256», 64 and 2048 give «буфер 64–2048».
  if (!device.buffer_range) return "буфер ?";
  const auto [smallest, largest] = *device.buffer_range;
  if (smallest == largest) return fmt::format("буфер {}", smallest);
  return fmt::format("буфер {}–{}", smallest, largest);
}

}  // namespace

common::Status cmd_devices(Args) {
  const auto hosts = engine::backend::host_names();
  if (std::find(hosts.begin(), hosts.end(), platform::audio::kDriverHost) == hosts.end())
    fmt::print("(поддержка {} в эту сборку не встроена — как её включить, сказано в README.md)\n\n",
               platform::audio::kDriverHost);
  for (const auto& host : hosts) {
    fmt::print("[{}]\n", host);
    const auto devices = engine::backend::output_devices(host);
    if (!devices.ok()) {
      fmt::print("  ошибка: {}\n", devices.error().chain());
      continue;
    }
    if (devices->empty()) fmt::print("  нет устройств вывода\n");
    for (const auto& device : *devices)
      fmt::print("  {} — выходов: {}, {} Гц, {}, {}\n", device.name, device.channels, device.sample_rate, device.format,
                 buffer_text(device));
  }
  std::fflush(stdout);
  return common::ok();
}

}  // namespace kelvane
