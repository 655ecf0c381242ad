#pragma once
// The step-entry settings, one record for the style and the song editor's step entry, kept in the song settings
// under "step".

#include <cstdint>
#include <map>
#include <string>

#include "common/json.h"
#include "editing/settings_records.h"

namespace style_editor::stepui {

struct StepConfig {
  std::uint8_t track = 0;      // song track written by the song editor's step entry
  std::uint8_t base = 3;       // note value 0..5 = 1/1 .. 1/32; above 5 acts as 5
  bool dotted = false;         // length x 1.5
  bool triplet = false;        // length x 2/3
  std::uint8_t gate = 1;       // sounding part: 0 = 50 %, 1 = 80 %, 2 = 100 %; above 2 acts as 2
  bool vel_fixed = false;      // use vel instead of the played velocity
  std::uint8_t vel = 100;      // fixed velocity, used as 1..127
  // MIDI buttons of "step_rest", "step_tie" and "step_delete".
  std::map<std::string, TriggerConfig> midi;
  bool operator==(const StepConfig&) const = default;
};

// Missing members take their defaults; a bad or repeated member, or a bad trigger, fails the whole record.
common::Status settings_read(const common::json::Value& v, StepConfig& out, const Where& at);
void json_write(common::json::Writer& w, const StepConfig& step);

}  // namespace style_editor::stepui
