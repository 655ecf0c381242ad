#pragma once
// The arranger's rules that its two views share and those of the side panel: the player as a frame sees it, the
// eight section chips and their states, the texts the cards show. The operations that change the editor are on
// StyleEditor (panel.cpp); the drawing is in view/.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "style-editor/settings.h"
#include "style-editor/style_doc.h"
#include "style-engine/chord.h"
#include "style-engine/learn.h"
#include "style-engine/player.h"
#include "style-engine/style_data.h"

namespace style_editor::panel {

using style_engine::learn::Action;

// The style player as one frame sees it: its status block while attached, else the editor's own values.
struct Snapshot {
  bool playing = false;
  std::uint64_t position = 0;  // ticks in the current section
  std::size_t current_section = 0;
  std::optional<std::size_t> pending_section;
  std::optional<style_engine::chord::Chord> chord;  // root and bass 0-11
  bool acmp = false;
  std::uint8_t variation = 0;  // main A-D as 0-3
  bool sync_armed = false;
  std::optional<std::uint8_t> armed_intro;
  std::optional<std::size_t> learning_slot;

  // Read from a status block; a reader may see fields of two different blocks.
  static Snapshot of(const style_engine::StyleStatus& status);
};

// One of the eight chips of the sections card.
struct Chip {
  std::string_view label;
  std::optional<std::size_t> section;  // the player section it stands for; none draws the chip disabled
  std::optional<Action> action;        // what a click sends
  bool lit_stopped = false;            // lit while the player stands
};

struct ChipState {
  bool lit = false;
  bool queued = false;
  bool enabled = false;
  bool operator==(const ChipState&) const = default;
};

// How a chip is painted, by the first state that applies: lit (solid or soft), queued, enabled, else disabled.
enum class ChipLook { Lit, LitSoft, Queued, Plain, Disabled };
ChipLook chip_look(bool lit, bool queued, bool enabled, bool soft);

// "Intro", "A" .. "D", "Fill", "Break", "End" over the section map.
std::array<Chip, 8> chips(const style_engine::SectionMap& map, const Snapshot& now);
// Lit while playing when its section plays, while stopped by its flag; queued when its section is pending; enabled
// when it has a section and the player is attached.
ChipState chip_state(const Chip& chip, const Snapshot& now, bool attached);

// A section name as the views show it: "Fill In BA" is "Break", "Fill In " becomes "Fill ".
std::string section_label(std::string_view name);

// The split key as the panel names it, clamped to 127: "F#2" for 54, "C3" for 60.
std::string split_name(std::uint8_t split);

// The document's file name, or "новый стиль" without one.
std::string doc_title(const StyleDoc& doc);
// "Yamaha STY · 4/4 · 12 секций" and " · изменён" while modified.
std::string doc_subtitle(const StyleDoc& doc, std::size_t sections);

// Tempo by the panel's gestures: a drag moves 0.25 BPM per pixel right or up; − and + step from the rounded tempo.
double dragged_tempo(double tempo, float drag_x, float drag_y);
double stepped_tempo(double tempo, int step);
// The tempo a frame leaves: 20-400 BPM.
double clamped_tempo(double tempo);

// The transposer's value as shown: "+3", "0", "−3".
std::string transposer_text(int value);
// As the log says it: "+3", "0", "-3".
std::string transposer_message(int value);
inline bool transposer_down_enabled(int value) { return value >= -11; }
inline bool transposer_up_enabled(int value) { return value < 12; }

// Where the right hand goes: the plug-ins when `melody` is 0 or above 16, else the MIDI output on that channel.
inline bool right_hand_to_plugins(std::uint8_t melody) { return melody == 0 || melody > 16; }
// The channel the MIDI chip offers: the melody channel when set, else the one remembered.
inline std::uint8_t right_hand_channel(std::uint8_t melody, std::uint8_t remembered) {
  return right_hand_to_plugins(melody) ? remembered : melody;
}
// The MIDI chip's hover text: no port chosen, or the port the right hand goes to.
std::string right_hand_hint(const MidiOutConfig& midi_out);

}  // namespace style_editor::panel
