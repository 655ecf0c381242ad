#pragma once
// The project: one JSON file with the audio and MIDI settings, slots, layers and scenes.
// A default-constructed Config is the default project.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/audio_device.h"
#include "router/router.h"

namespace kelvane::config {

using common::json::Value;
using common::json::Writer;

// Levels are kept within the strips' range.
inline constexpr float kMinLevelDb = -96.0f;
inline constexpr float kMaxLevelDb = 12.0f;

inline constexpr std::size_t kMaxSlots = 16;
inline constexpr std::size_t kMaxSlotEffects = 4;
inline constexpr std::size_t kMaxMasterEffects = 4;

struct AudioConfig {
  // The driver host of this system: "ASIO" on Windows, "JACK" elsewhere.
  std::string host = std::string(platform::audio::kDriverHost);
  std::string device;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> buffer_size;
  bool input = true;
  bool operator==(const AudioConfig&) const = default;
};

struct MidiConfig {
  std::vector<std::string> inputs;
  bool clock = true;
  bool operator==(const MidiConfig&) const = default;
};

struct EffectConfig {
  std::string path;
  bool bypass = false;
  bool operator==(const EffectConfig&) const = default;
};

struct MasterConfig {
  float volume_db = 0.0f;
  std::uint64_t output_pair = 1;
  std::vector<EffectConfig> effects;
  bool operator==(const MasterConfig&) const = default;
};

// Where a strip goes: a device output pair counted from 1, or (any text) the master mix.
struct OutputConfig {
  struct Pair {
    std::uint32_t number = 1;
    bool operator==(const Pair&) const = default;
  };
  struct Named {
    std::string text = "master";
    bool operator==(const Named&) const = default;
  };

  std::variant<Pair, Named> value = Named{};

  // The output pair, or none for the master mix.
  std::optional<std::uint32_t> pair() const;
  bool operator==(const OutputConfig&) const = default;
};

struct BusConfig {
  float volume_db = 0.0f;
  float pan = 0.0f;
  bool mute = false;
  bool solo = false;
  OutputConfig output;
  bool operator==(const BusConfig&) const = default;
};

struct SlotConfig {
  std::string name;
  std::string instrument;
  std::vector<EffectConfig> effects;
  std::vector<std::uint8_t> midi_channels;
  std::optional<std::uint8_t> plugin_channel;
  float volume_db = 0.0f;
  float pan = 0.0f;
  bool mute = false;
  bool solo = false;
  OutputConfig output;
  bool open_editor = false;
  bool multi_out = false;
  std::vector<BusConfig> buses;
  std::vector<std::uint8_t> input;
  bool operator==(const SlotConfig&) const = default;
};

struct LayerConfig {
  bool enabled = true;
  std::string device;
  std::optional<std::uint8_t> channel;
  std::uint8_t slot = 1;
  std::optional<std::uint8_t> plugin_channel;
  std::uint8_t key_lo = 0;
  std::uint8_t key_hi = 127;
  std::uint8_t vel_lo = 1;
  std::uint8_t vel_hi = 127;
  std::int8_t transpose = 0;
  bool operator==(const LayerConfig&) const = default;
};

struct StripMix {
  float volume_db = 0.0f;
  float pan = 0.0f;
  bool mute = false;
  bool solo = false;
  bool operator==(const StripMix&) const = default;
};

struct SceneConfig {
  std::string name;
  std::vector<LayerConfig> layers;
  std::vector<StripMix> mixer;
  float master_db = 0.0f;
  bool operator==(const SceneConfig&) const = default;
};

// The older single-instrument form, read only.
struct LegacyInstrument {
  std::string path;
  std::string state_file;
  bool open_editor = false;
  bool operator==(const LegacyInstrument&) const = default;
};

// An open MIDI input port: its queue index and its name.
struct OpenPort {
  std::uint8_t index = 0;
  std::string name;
};

struct Config {
  AudioConfig audio;
  MidiConfig midi;
  MasterConfig master;
  std::vector<SlotConfig> slots;
  double tempo_bpm = 120.0;
  std::vector<LayerConfig> layers;
  std::vector<SceneConfig> scenes;
  std::optional<std::uint64_t> scene;
  std::optional<std::uint8_t> scene_channel = 16;
  bool limiter = true;
  std::string state_dir = "state";
  std::string log_level = "info";
  // Legacy keys: read, moved by `load`, never written.
  std::optional<LegacyInstrument> instrument;
  std::optional<float> master_volume_db;

  bool operator==(const Config&) const = default;

  // Reads a project from JSON text (master levels clamped to the strips' range).
  static common::Result<Config> deserialize(std::string_view text);
  // The project as pretty JSON.
  std::string serialize() const;

  // The layers in force: the project's own, else one per MIDI channel of every slot with an instrument.
  std::vector<LayerConfig> effective_layers() const;
  // The route table for the open MIDI input ports, in the order given.
  router::RouteList routes(const std::vector<OpenPort>& ports) const;
};

// Reading and writing of each record.
common::Status json_read(const Value& v, AudioConfig& out);
common::Status json_read(const Value& v, MidiConfig& out);
common::Status json_read(const Value& v, MasterConfig& out);
common::Status json_read(const Value& v, EffectConfig& out);
common::Status json_read(const Value& v, OutputConfig& out);
common::Status json_read(const Value& v, BusConfig& out);
common::Status json_read(const Value& v, SlotConfig& out);
common::Status json_read(const Value& v, LayerConfig& out);
common::Status json_read(const Value& v, SceneConfig& out);
common::Status json_read(const Value& v, StripMix& out);
common::Status json_read(const Value& v, LegacyInstrument& out);
common::Status json_read(const Value& v, Config& out);

void json_write(Writer& w, const AudioConfig& in);
void json_write(Writer& w, const MidiConfig& in);
void json_write(Writer& w, const MasterConfig& in);
void json_write(Writer& w, const EffectConfig& in);
void json_write(Writer& w, const OutputConfig& in);
void json_write(Writer& w, const BusConfig& in);
void json_write(Writer& w, const SlotConfig& in);
void json_write(Writer& w, const LayerConfig& in);
void json_write(Writer& w, const SceneConfig& in);
void json_write(Writer& w, const StripMix& in);
void json_write(Writer& w, const Config& in);

// --- Project file on disk ---

inline constexpr std::string_view kProjectFileName = "kelvane.config.json";
// A new project's instrument, used only when it exists; whether it has an editor window (Debian's ZynAddSubFX is
// built without one); and whether it takes the voices that songs and styles choose with bank selects and program
// changes (ZynAddSubFX loads an instrument of the bank chosen in its own window instead, or its default sound).
#ifdef _WIN32
inline constexpr std::string_view kDefaultInstrument = "C:\\Program Files\\Common Files\\VST3\\Steinberg\\HALion Sonic.vst3";
inline constexpr bool kDefaultInstrumentHasEditor = true;
inline constexpr bool kDefaultInstrumentTakesVoices = true;
#else
inline constexpr std::string_view kDefaultInstrument = "/usr/lib/vst/ZynAddSubFX.so";
inline constexpr bool kDefaultInstrumentHasEditor = false;
inline constexpr bool kDefaultInstrumentTakesVoices = false;
#endif

// Whether an instrument takes the voices that songs, styles and MIDI files choose: every one but the default
// instrument where that takes none, wherever its file lies.
bool takes_voices(std::string_view instrument);

struct Loaded {
  Config config;
  // The legacy instrument's state file, when the legacy record became slot 1.
  std::optional<std::string> legacy_state_file;
  // The file was missing and the default project was created.
  bool created = false;
};

// "kelvane.config.json" beside the executable; the bare name when the executable's folder is unknown.
std::filesystem::path default_path();

// The default project; with one slot holding `instrument` when that path exists, its editor opening when it has one.
Config new_project(const std::filesystem::path& instrument = std::filesystem::path(kDefaultInstrument),
                   bool has_editor = kDefaultInstrumentHasEditor);

// Reads, migrates and checks a project; a missing file is created with the default project.
common::Result<Loaded> load(const std::filesystem::path& path);

// Backs up the present file to ".json.bak" and replaces the file atomically with the project.
common::Status save(const std::filesystem::path& path, const Config& config);

// The backup of a project file: its extension replaced by "json.bak".
std::filesystem::path backup_path(const std::filesystem::path& path);

}  // namespace kelvane::config
