#pragma once
// Describing a VST 3 module without playing it: its classes, and for the class the host would use, its buses,
// processing abilities, latency, controller, MIDI mapping and units.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "vst3host/abi.h"
#include "vst3host/classes.h"

namespace vst3host::inspect {

struct BusReport {
  std::string name;
  // For an event bus, its MIDI channels.
  std::int32_t channels = 0;
  bool main = false;
  bool default_active = false;
};

struct MidiMappingReport {
  // MIDI channels (of 16) with at least one assigned controller.
  int channels_assigned = 0;
  // Control changes assigned on channel 1, ascending.
  std::vector<int> first_channel_ccs;
  bool aftertouch = false;
  bool pitch_bend = false;
  bool program_change = false;
};

struct ProgramListReport {
  std::string name;
  std::int32_t programs = 0;
};

struct UnitsReport {
  std::int32_t units = 0;
  std::vector<ProgramListReport> program_lists;
  // MIDI channels whose unit holds a program-change parameter.
  int program_change_channels = 0;
};

struct ControllerReport {
  // The component is its own controller.
  bool in_component = false;
  // A separate controller whose connection points both connected.
  bool connected = false;
  std::int32_t parameters = 0;
  std::int32_t program_change_parameters = 0;
  std::optional<UnitsReport> units;
  std::optional<MidiMappingReport> midi_mapping;
};

struct ComponentReport {
  std::string name;
  std::vector<BusReport> audio_inputs;
  std::vector<BusReport> audio_outputs;
  std::vector<BusReport> event_inputs;
  std::vector<BusReport> event_outputs;
  bool sample32 = false;
  bool sample64 = false;
  // Latency read after a test setup and activation at 48000 Hz; none when that failed.
  std::optional<std::uint32_t> latency;
  bool instrument = false;
  std::optional<ControllerReport> controller;
};

struct PluginReport {
  std::filesystem::path path;
  std::string factory_vendor;
  std::string factory_url;
  std::vector<ClassReport> classes;
  std::optional<ComponentReport> component;
};

// Loads the module (without the shared cache), describes it and unloads it again. A component with more audio
// buses or channels than kMaxChannels is refused with the loader's text.
common::Result<PluginReport> inspect(const std::filesystem::path& path);

// The buses of a kind and direction, at most kMaxChannels of them; a bus whose info cannot be read is left out.
std::vector<BusReport> buses(abi::IComponent& component, std::int32_t media_type, std::int32_t direction);

}  // namespace vst3host::inspect
