#pragma once
// The rules of two small widgets that the style and song editors share: the mixer knob over one channel controller
// (its rows, its value under drag, wheel and double click, its angles and texts) and the playback-target combo
// (where a style part or a song track plays). The drawing is in editing/view/.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editing/settings_records.h"

namespace style_editor {

// The eight accompaniment parts 0..7, on MIDI channels 9..16.
inline constexpr std::array<const char*, 8> PART_NAMES{"Sub Rhythm", "Rhythm", "Bass",     "Chord 1",
                                                       "Chord 2",    "Pad",    "Phrase 1", "Phrase 2"};

namespace widgets {

// One knob: its label, hover text, controller number and the value the channel has without one.
struct MixerKnob {
  const char* label;
  const char* tooltip;
  std::uint8_t controller;
  std::uint8_t default_value;
};

inline constexpr std::array<MixerKnob, 9> MIXER_KNOBS{{
    {"Громк.", "Громкость канала (CC7)", 7, 100},
    {"Пан.", "Панорама (CC10): L — левее, C — центр, R — правее", 10, 64},
    {"Реверб", "Реверберация (CC91): уровень посыла в ревербератор", 91, 40},
    {"Хорус",
     "Хорус / флэнжер (CC93): уровень посыла в блок хоруса. Тип эффекта этого блока (хорус, флэнжер, селеста) "
     "выбирается на Yamaha",
     93, 0},
    {"DSP",
     "Эффект Variation / DSP (CC94): уровень посыла в блок DSP Yamaha (дисторшн, ротари, дилэй и т. п. — по типу DSP "
     "на инструменте)",
     94, 0},
    {"Яркость", "Яркость — срез фильтра (CC74): меньше — глуше, больше — ярче; 64 — как в голосе", 74, 64},
    {"Резон.", "Резонанс фильтра (CC71); 64 — как в голосе", 71, 64},
    {"Атака", "Время атаки (CC73): меньше — резче вступление; 64 — как в голосе", 73, 64},
    {"Затух.", "Время затухания после отпускания (CC72); 64 — как в голосе", 72, 64},
}};

// The knob's value per pixel of pointer movement, and with Shift held.
inline constexpr float KNOB_STEP = 0.7f;
inline constexpr float KNOB_FINE_STEP = 0.15f;

// The value the knob shows: the channel's, else the row's default.
std::uint8_t knob_shown(const MixerKnob& row, bool has_value, std::uint8_t value);
// The unrounded value after one frame of dragging by (dx, dy) pixels: right and up raise it; kept in 0..127.
float knob_dragged(float value, float dx, float dy, bool fine);
// An unrounded value as the knob's value: the nearest integer, halves upwards.
std::uint8_t knob_rounded(float value);
// The value after a frame's vertical scroll: one step up or down beyond half a notch, kept in 0..127.
std::uint8_t knob_scrolled(std::uint8_t value, float scroll);
// What the knob reports: the new value when it differs from the shown one.
std::optional<std::uint8_t> knob_result(std::uint8_t shown, std::uint8_t next);

// Angles in degrees on the screen (y downwards): value 0 lies at 135° (lower left), 127 at 405° (lower right).
float knob_angle(std::uint8_t value);
// Where the value arc starts: the top (270°) for centred controls (default 64), else the lower left.
float knob_base_angle(const MixerKnob& row);
// The value as the knob writes it: "C", "L{}" or "R{}" for pan, else the number.
std::string knob_value_text(const MixerKnob& row, std::uint8_t value);
// The knob's pointer ends this far from its centre.
inline constexpr float KNOB_POINTER_END = 14.0f;
// Where the pointer starts at an angle: 2 pixels past the box of the value text (its width and height, centred 1
// pixel below the knob's centre), at least 5 from the centre and at most 12, so that it never crosses the value.
float knob_pointer_start(float degrees, float text_width, float text_height);

// Playback-target codes as the editor settings store them: off, slots 1..16, the MIDI output.
inline constexpr std::uint8_t TARGET_OFF = BindingConfig::OFF;
inline constexpr std::uint8_t TARGET_SLOTS = 16;
inline constexpr std::uint8_t TARGET_MIDI_OUT = BindingConfig::MIDI_OUT;

// The text of a target: "— выкл. —", "MIDI-выход (Yamaha)", or "{n}: {title}" (empty title beyond the list).
std::string slot_text(std::uint8_t code, std::span<const std::string> titles);
// The codes the combo offers with this many slot titles: off, 1 up to the titles (at most 16), the MIDI output.
std::vector<std::uint8_t> slot_choices(std::size_t titles);

}  // namespace widgets
}  // namespace style_editor
