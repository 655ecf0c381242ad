#pragma once
// The Channels tab's geometry and texts: column widths from the width, the volume and pan readings, the volume a
// pointer sets on the level bar, the source tag with its 32-bit test, the program column.

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>

#include "gui/theme.h"
#include "host/host.h"

namespace kelvane::run::gui {

inline constexpr float kChannelRowHeight = 33.5f;

// "CH", "ПАРТИЯ", "ИСТОЧНИК", "ИНСТРУМЕНТ", "ПРОГРАММА", "ГРОМКОСТЬ", "PAN", "M / S".
struct ChannelColumns {
  float scale = 1.0f;
  std::array<float, 8> width{};
  // From the row's left edge.
  std::array<float, 8> start{};
};
ChannelColumns channel_columns(float width);

// "−∞" at −59.95 dB or below, "0" within half a dB, else the signed value with a typographic minus.
std::string volume_text(float volume_db);
// "L30", "R5" or "C".
std::string pan_text(float pan);
// The volume for a pointer at fraction `t` of the level bar: 0.5 dB steps from −60 to +12.
float volume_at(float t);

// Whether a plug-in file is a 32-bit x86 one; each path is read once and remembered in `cache`.
bool is_32bit(std::map<std::string, bool>& cache, const std::string& path);

struct SourceTag {
  std::string text;
  Rgba fill;
  Rgba text_colour;
};
// Where slot `n`'s sound comes from: a sound-card input, nothing, or its instrument's format.
SourceTag source_tag(const Host& host, std::size_t n, std::map<std::string, bool>& cache);

// The style parts bound to the slot, else its effects' names, else "—".
std::string program_text(std::span<const std::string> style_parts, const Slot& slot);

}  // namespace kelvane::run::gui
