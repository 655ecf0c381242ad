#pragma once
// The console mixer table: a header, a row per slot in use and per separate output strip, and a master line.

#include <string>
#include <string_view>
#include <vector>

#include "console/line_commands.h"
#include "engine/stats.h"

namespace kelvane::run {

// A linear meter value in dB with one decimal; "−∞" at or below 1.5e-5 and for anything not finite.
std::string level_text(float value);

std::string mixer_header();

// One row: the block's volume, pan, mute/solo and output with the meter values already read from it.
std::string strip_row(std::string_view label, std::string_view title, std::string_view channels,
                      const engine::audio::ControlBlock& block, float peak_left, float peak_right, float rms_left,
                      float rms_right, std::string_view notes, std::string_view effects);

// The whole table, one line per message; the peaks shown are taken (reset to 0).
std::vector<std::string> mixer_table(LineHost& host);

}  // namespace kelvane::run
