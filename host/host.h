#pragma once
// The live host: the main-thread owner of a running project's slots, effect chains, master chain, bus lanes,
// plug-in editors and state files, and the one producer of engine commands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/command.h"
#include "engine/plugin.h"
#include "engine/queue.h"
#include "engine/stats.h"
#include "host/buses.h"
#include "host/command_sender.h"
#include "host/plugin_handle.h"
#include "platform/editor_window.h"
#include "project/config.h"

namespace kelvane::run {

inline constexpr std::size_t SLOTS = engine::audio::STRIPS;

// A project effect that did not load, kept so that saving leaves it in the project: `after` is the number of
// live effects that stood before it when it failed.
struct UnloadedEffect {
  std::size_t after = 0;
  config::EffectConfig effect;
};

struct Slot {
  std::optional<PluginHandle> instrument;
  // In chain order: index M is effect number M + 1 and effect position M of the strip.
  std::vector<PluginHandle> effects;
  // Lanes held, in bus order: lanes[k] serves bus k + 1.
  std::vector<std::size_t> lanes;
  // The instrument's output bus names; their number is its bus count.
  std::vector<std::string> bus_names;
  std::vector<UnloadedEffect> unloaded;
};

// What a running engine shares with the host.
struct EngineLinks {
  std::shared_ptr<engine::audio::EngineStats> stats;
  std::shared_ptr<engine::audio::CommandRing> commands;
  std::shared_ptr<engine::audio::GarbageRing> garbage;
  std::shared_ptr<engine::queue::MidiInStats> midi_stats;
  std::shared_ptr<engine::queue::Transport> transport;
  std::shared_ptr<engine::queue::SceneRequest> scene_request;
  double sample_rate = 48000.0;
};

class Host {
 public:
  Host(config::Config config, std::filesystem::path config_path, std::filesystem::path state_folder,
       EngineLinks links, SendClock clock = {});
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  // Closes editors and destroys the plug-ins' instances; processors still on the audio side stay there.
  ~Host();

  // --- Commands and garbage ---
  common::Status send(engine::audio::Command command);
  void collect_garbage();

  // --- Plug-ins ---
  common::Result<engine::plugin::LoadedPlugin> load_plugin(const std::string& path);
  common::Status set_instrument(std::size_t slot, const std::optional<std::string>& path, bool restore);
  common::Status add_effect(std::size_t slot, const std::string& path, bool bypass, bool restore);
  common::Status remove_effect(std::size_t slot, std::size_t effect);
  common::Status add_master_effect(const std::string& path, bool bypass, bool restore);
  // Takes master effect `effect` out of the chain; the later effects keep their bypass state. Delay compensation
  // stays as it is.
  common::Status remove_master_effect(std::size_t effect);
  common::Status set_input(std::size_t slot, const std::vector<std::uint8_t>& channels);

  // --- Editors and titles ---
  common::Status open_editor(std::size_t slot, std::optional<std::size_t> effect);
  common::Status open_master_editor(std::size_t effect);
  std::string slot_title(std::size_t slot) const;
  // The project's record of the slot, added (with every record before it) when missing.
  config::SlotConfig& slot_cfg(std::size_t slot);

  // --- Output buses ---
  common::Status assign_buses(std::size_t slot);
  void save_bus_mix(std::size_t slot);

  // --- Delay compensation ---
  common::Status update_pdc();
  std::uint32_t total_latency() const;

  // --- Routes ---
  // The project's layers over the open input ports, as the engine's route table.
  common::Status send_routes();

  // --- Scenes ---
  common::Status apply_scene(std::size_t n);

  // --- State files and saving ---
  void restore_state(PluginHandle& handle, const std::filesystem::path& file);
  common::Result<std::size_t> save_all();
  // Moves the project to `project_file`; the state folder becomes that file's folder joined with `state_dir`. The
  // state files of plug-ins the project keeps without having them loaded are copied there first (save_all writes
  // only those of loaded plug-ins). After a failed copy nothing has changed.
  common::Status relocate(const std::filesystem::path& project_file);
  // The names of those state files, in the state folder.
  std::vector<std::filesystem::path> kept_state_files() const;

  config::Config config;
  std::filesystem::path config_path;
  std::filesystem::path state_folder;
  std::shared_ptr<engine::audio::EngineStats> stats;
  std::array<Slot, SLOTS> slots;
  std::vector<PluginHandle> master;
  // Master effects of the project that did not load (kept for saving).
  std::vector<UnloadedEffect> master_unloaded;
  LaneTable lane_owner;
  std::vector<config::OpenPort> input_ports;
  std::shared_ptr<engine::queue::MidiInStats> midi_stats;
  std::shared_ptr<engine::queue::Transport> transport;
  std::shared_ptr<engine::queue::SceneRequest> scene_request;
  double sample_rate;
  // Processors that came back from the audio thread and were released.
  std::uint64_t released = 0;
  // Makes the windows that editors open in (the platform's editor windows unless replaced).
  platform::EditorWindowMaker editor_windows;

 private:
  // The live mixer, effect chains, tempo and limiter into the project.
  void copy_live_values();

  CommandSender commands_;
  std::shared_ptr<engine::audio::GarbageRing> garbage_;
};

}  // namespace kelvane::run
