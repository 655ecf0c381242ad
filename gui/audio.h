#pragma once
// The Audio and MIDI tab's texts and readings: the choices of the settings grid, the held input peaks and their
// levels, the tempo the plug-ins are given and the open MIDI inputs.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project/config.h"

namespace kelvane::run::gui {

inline constexpr std::array<std::uint32_t, 4> kSampleRates{44100, 48000, 88200, 96000};
inline constexpr std::array<std::uint32_t, 5> kBufferSizes{64, 128, 256, 512, 1024};

// "по умолчанию" for the empty name (the driver's default device), else the name.
std::string device_choice_text(const std::string& device);
// "{} Гц", or "как в драйвере" for none.
std::string rate_choice_text(std::optional<std::uint32_t> rate);
// The frames as a plain number, or "как в драйвере" for none.
std::string buffer_choice_text(std::optional<std::uint32_t> frames);

// "У {} размер буфера обычно меняется только в панели драйвера звуковой карты." with this system's driver host.
std::string buffer_hint_text();

// An input's held peak for this frame: the engine's peak taken by exchange with 0, or the held one decayed by
// 0.85 when that is larger (a decay that is not a number gives way).
float hold_input_peak(std::atomic<float>& cell, float held);
// "{} дБ" in the shortest form that reads back as the same value, or "тишина" at 1.5e-5 and below, and for levels
// that are not finite or not above −120 dB.
std::string input_level_text(float peak);

// "Темп для плагинов: {:.1} BPM — …".
std::string plugin_tempo_line(double bpm);
// "MIDI-входы: a, b", or the invitation to connect a keyboard when none is open.
std::string midi_inputs_text(const std::vector<config::OpenPort>& ports);

}  // namespace kelvane::run::gui
