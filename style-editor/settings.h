#pragma once
// The editor settings "styles.json": where style parts play, the arranger's keyboard input, learned triggers and
// PC keys of the player actions, voice routing, the recording metronome and auto-quantize, the editor mode, the
// MIDI output, the song editor's settings and the last style file. Read forgivingly once at start, written whole
// after every change, atomically.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "editing/settings_records.h"
#include "editing/song_settings.h"
#include "platform/atomic_file.h"

namespace style_editor {

// Style parts 1-8 play on MIDI channels 9-16.
inline constexpr std::size_t kStyleParts = 8;

struct InputConfig {
  static constexpr std::uint8_t FINGERING_VERSION = 1;

  bool acmp = true;                       // keys at or below the split point are read as chords
  std::uint8_t split = 54;                // split point key; used clamped to 127
  std::string fingering = "Multi Finger"; // "Multi Finger", "Fingered", "Fingered On Bass", "Single Finger"
  bool memory = true;                     // chord memory
  bool auto_fill = true;                  // fill-in when the section changes
  std::uint8_t fingering_v = FINGERING_VERSION;  // 0: written before the fingering migration
  bool operator==(const InputConfig&) const = default;

  // The input word of the style player's ACMP-settings message: acmp in bits 0-7, memory 8-15, auto fill 16-23,
  // the fingering index 24-31 (Fingered 1, Fingered On Bass 2, Single Finger 3, anything else 0), the split
  // point clamped to 127 in 32-39.
  std::uint64_t to_input() const;
};

// A voice: bank MSB, bank LSB, program 1-128.
using Voice = std::array<std::uint8_t, 3>;

struct VoiceMapConfig {
  std::string name;  // label in the voice map panel
  Voice from{};      // the style's voice
  Voice to{};        // the voice sent instead
  bool operator==(const VoiceMapConfig&) const = default;
};

struct MetronomeConfig {
  bool on = false;
  std::uint8_t channel = 10;  // players get it clamped to 9-16
  std::uint8_t accent = 76;   // note of the accented click
  std::uint8_t key = 77;      // note of the other clicks
  std::uint8_t vel = 100;     // sent as 1 when 0, as 127 above 127
  bool operator==(const MetronomeConfig&) const = default;
};

struct MidiOutConfig {
  std::string port;          // empty: none
  std::uint8_t melody = 0;   // 0: the right hand plays the host's instruments; 1-16: the MIDI output's channel
  bool operator==(const MidiOutConfig&) const = default;
};

common::Status settings_read(const common::json::Value& v, InputConfig& out, const Where& at);
common::Status settings_read(const common::json::Value& v, VoiceMapConfig& out, const Where& at);
common::Status settings_read(const common::json::Value& v, MetronomeConfig& out, const Where& at);
common::Status settings_read(const common::json::Value& v, MidiOutConfig& out, const Where& at);
void json_write(common::json::Writer& w, const InputConfig& input);
void json_write(common::json::Writer& w, const VoiceMapConfig& row);
void json_write(common::json::Writer& w, const MetronomeConfig& metronome);
void json_write(common::json::Writer& w, const MidiOutConfig& midi_out);

// The PC keys of the player actions at first: ten entries.
std::map<std::string, std::string> default_keys();
// Eight times "style".
std::vector<std::string> default_voice_modes();
// Slot 1 with channels 9, 10, ... 16.
std::vector<BindingConfig> default_bindings();

struct Settings {
  std::optional<std::filesystem::path> last_file;
  std::vector<BindingConfig> bindings = default_bindings();
  InputConfig input;
  std::map<std::string, TriggerConfig> midi;       // action key -> learned trigger
  std::map<std::string, std::string> keys = default_keys();  // action key -> key name
  std::vector<std::string> voice_modes = default_voice_modes();  // "style", "map" or "off"; else "style"
  std::vector<VoiceMapConfig> voice_map;
  MetronomeConfig metronome;
  AutoQuantConfig auto_quant;
  bool edit_mode = false;
  MidiOutConfig midi_out;
  song::SongSettings song;
  bool operator==(const Settings&) const = default;
};

// What creation does to the settings it read: the fingering migration ("Fingered On Bass" written before it
// becomes "Multi Finger"), exactly 8 bindings (else the 8 defaults) and exactly 8 voice modes (cut or padded
// with "style").
void normalise_at_start(Settings& settings);

// The settings as the file holds them: two-space pretty JSON in table order, map keys in byte order, no line break
// at the end. A remembered path that is not UTF-8 text is written as null and named in `dropped`.
std::string serialize(const Settings& settings, std::vector<std::string>& dropped);

// The settings of a document that is JSON: every member that is missing, repeated or bad takes its default alone
// and is named in `report`. None when the document is not an object or array at the top.
std::optional<Settings> read_settings(const common::json::Value& document, settings_json::Report& report);

// The file at its path. Reading never fails; writing is atomic and durable, and its failures are logged, never
// shown to the user.
class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // The settings in the file; the defaults when it is missing or unreadable. A file that is not settings at all
  // (not JSON, or not an object or array) gives the defaults and is kept as "<name>.bak" by the next save. A file
  // that could not be read (no access, not a regular file, too big) is never replaced.
  Settings load();

  // Writes the whole record; a read-only file is left as it is.
  void save(const Settings& settings);

  // The new content written and synced beside the file, not yet in place: the first half of save.
  common::Result<platform::StagedFile> stage(const Settings& settings);

 private:
  std::filesystem::path path_;
  std::optional<std::string> unreadable_;  // the bytes of a file that was not settings, until they are kept
  bool not_read_ = false;                  // the file exists but could not be read: it is left alone
};

}  // namespace style_editor
