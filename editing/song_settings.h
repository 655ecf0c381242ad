#pragma once
// The song editor's lasting choices, kept under "song" in the editor settings file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "editing/settings_records.h"
#include "editing/step_config.h"

namespace style_editor::song {

// Entry t is the playback target of song track t + 1.
inline constexpr std::size_t kSongBindings = 16;
// Slot 1 with channels 1 to 16.
std::vector<BindingConfig> default_bindings();

struct SongSettings {
  std::optional<std::filesystem::path> last_file;
  std::vector<BindingConfig> bindings = default_bindings();
  bool link_style = true;
  std::uint16_t save_format = 0;      // 0: SMF format 0, else format 1
  std::int8_t transpose = 0;
  bool follow_main_transpose = true;
  std::uint16_t armed = 0xFF05;       // bit t: track t + 1 records
  std::uint8_t right = 0;             // track of the right hand, 0-15
  std::uint8_t left = 2;              // track of the left hand, 0-15
  std::uint8_t count_in = 1;          // bars
  bool replace = true;
  bool metronome = true;
  std::uint8_t metro_track = 10;      // 1-16
  std::uint8_t metro_accent = 76;
  std::uint8_t metro_key = 77;
  bool punch = false;
  std::uint64_t punch_in = 2;         // bars from 1
  std::uint64_t punch_out = 3;
  AutoQuantConfig auto_quant;
  stepui::StepConfig step;
  bool chord_auto = true;
  bool step_chords = false;
  std::string step_section;
  bool operator==(const SongSettings&) const = default;
};

common::Status settings_read(const common::json::Value& v, SongSettings& out, const Where& at);
// Paths that are not UTF-8 text are written as null, each named in `dropped`.
void write_song_settings(common::json::Writer& w, const SongSettings& song, std::vector<std::string>& dropped);

}  // namespace style_editor::song
