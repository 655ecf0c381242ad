#pragma once
// Loading a 32-bit VST2 plug-in through a bridge process of its own, `ostrel`, found beside the program.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "engine/plugin.h"
#include "engine/queue.h"
#include "vst2host/arch.h"
#include "vst2host/bridge/control.h"
#include "vst2host/bridge/link.h"

namespace vst2host::bridge {

// Numbers the bridged plug-ins of this process, from 1, for the names of their shared objects.
inline std::atomic<std::uint32_t> NEXT_ID{1};

struct Options {
  // The bridge program; empty: "ostrel" beside the running executable.
  std::filesystem::path program;
  // The machine kind the bridge program must be built for.
  plugin::Arch arch = plugin::Arch::x86();
  Timeouts timeouts;
};

// The base name of the next bridged plug-in's shared objects: "Local\KelvaneBridge-{pid}-{n}".
std::string next_base_name();

// Removes the names a process of this id left behind, killed before its bridge had them open (the bridge takes them
// away once it has): those of a process that started one bridge, as a scan's probe does.
void remove_names_left_by(std::uint64_t pid);

// "ostrel" beside the running executable.
common::Result<std::filesystem::path> bridge_program();

// A bridge that has loaded its plug-in, before the instance and processor are made around it.
struct Started {
  std::shared_ptr<Link> link;
  std::unique_ptr<Control> control;
  Reply reply;
};

// Makes the shared objects, starts the bridge and has it load the plug-in; the objects' names are gone again
// when it returns (the bridge holds them open).
common::Result<Started> start(const std::filesystem::path& path, double sample_rate, const Options& options = {});

// The whole load: a LoadedPlugin whose instance and processor talk to the bridge.
common::Result<engine::plugin::LoadedPlugin> load_bridged(const std::filesystem::path& path, double sample_rate,
                                                          std::shared_ptr<engine::queue::Transport> transport,
                                                          const Options& options = {});

}  // namespace vst2host::bridge
