/*
 * Turns a plug-in file into a processor and an instance ready for use. load picks the route by
 * machine kind; load_in_process opens the plug-in, refuses what the processor cannot run, switches
 * it on and shares one Effect between both halves.
 */
#include "vst2host/load.h"

#include "vst2host/bridge/load.h"
#include "vst2host/effect.h"
#include "vst2host/instance.h"
#include "vst2host/processor.h"

namespace vst2host::plugin {

// Answers of 1 and below mean no tail. Large ones stop at 0xFFFFFFFE, so 0xFFFFFFFF is never
// returned; 48000 passes unchanged.
std::uint32_t tail_of(std::intptr_t answer) {
  if (answer < 2) return 0;
  if (static_cast<std::uint64_t>(answer) >= 0xFFFFFFFEu) return 0xFFFFFFFEu;
  return static_cast<std::uint32_t>(answer);
}

common::Result<engine::plugin::LoadedPlugin> load(const std::filesystem::path& path, double sample_rate,
                                                  std::shared_ptr<engine::queue::Transport> transport) {
  const Arch arch = KV_TRY(pe_arch(path));
  // Other mismatches take the in-process route, where open refuses them.
  if (arch == Arch::x86() && native_arch() == Arch::x64())
    return bridge::load_bridged(path, sample_rate, std::move(transport));
  return load_in_process(path, sample_rate, std::move(transport));
}

common::Result<engine::plugin::LoadedPlugin> load_in_process(const std::filesystem::path& path, double sample_rate,
                                                             std::shared_ptr<engine::queue::Transport> transport) {
  const auto effect = KV_TRY(open(path, sample_rate, std::move(transport)));
  Vst2Info info = info_of(*effect, path);

  const abi::AEffect& e = *effect->effect();
  if (!(e.flags & abi::effFlagsCanReplacing))
    return common::Error::format("«{}» не поддерживает processReplacing (слишком старый VST)", info.name);
  if (!e.processReplacing) return common::Error("нет processReplacing");
  if (e.numInputs > kMaxChannels || e.numOutputs > kMaxChannels)
    return common::Error::format("«{}»: слишком много каналов ({} входов, {} выходов)", info.name, e.numInputs,
                                 e.numOutputs);

  // Rate and block size are set while the plug-in is still off; effMainsChanged with 1 then
  // switches it on, and effStartProcess follows.
  effect->dispatch(abi::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sample_rate));
  effect->dispatch(abi::effSetBlockSize, 0, engine::plugin::BLOCK_SIZE.load());
  effect->dispatch(abi::effMainsChanged, 0, 1);
  effect->dispatch(abi::effStartProcess);
  const std::uint32_t tail = tail_of(effect->dispatch(abi::effGetTailSize));

  engine::plugin::LoadedPlugin loaded;
  loaded.bus_names = std::move(info.bus_names);
  // Both objects hold the same Effect, so the plug-in closes only after the second one is gone.
  loaded.processor = std::make_unique<Vst2Processor>(effect, tail);
  loaded.instance = std::make_unique<Vst2Instance>(std::move(info.name), std::move(info.vendor), effect,
                                                   info.has_editor);
  loaded.instrument = info.is_synth;
  return loaded;
}

}  // namespace vst2host::plugin
