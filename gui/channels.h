#pragma once
// The Channels tab's geometry and texts: column widths from the width, the volume and pan readings, the volume a
// pointer sets on the level bar, the source tag with its 32-bit test, the program column.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editing/widgets.h"
#include "host/host.h"
#include "look/theme.h"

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
  look::Rgba fill;
  look::Rgba text_colour;
};
// Where slot `n`'s sound comes from: a sound-card input, nothing, or its instrument's format.
SourceTag source_tag(const Host& host, std::size_t n, std::map<std::string, bool>& cache);

// What the style editor's settings say of the style parts: their bindings in part order (`slot` 0 off, 1-16 a host
// slot, 100 the MIDI output; `channel` 1-16) and the chosen MIDI output port, empty when none.
struct PartBinding {
  std::uint8_t slot = 0;
  std::uint8_t channel = 1;
};
struct StyleParts {
  std::vector<PartBinding> bindings;
  std::string midi_out_port;
};

inline constexpr std::uint8_t kMidiOutTarget = style_editor::widgets::TARGET_MIDI_OUT;
inline constexpr const auto& kPartNames = style_editor::PART_NAMES;

// One bound part as the Channels tab shows it.
struct PartEntry {
  const char* name = "";
  // The host slot index, when bound to one.
  std::optional<std::size_t> slot;
  bool midi_out = false;
  std::uint8_t channel = 1;
};
// The first eight bindings in part order; a channel of 0 reads as 1, one above 16 as 16.
std::vector<PartEntry> part_entries(const StyleParts& parts);
// The names of the parts bound to slot index `n`, in part order.
std::vector<std::string> parts_on_slot(const std::vector<PartEntry>& entries, std::size_t n);
// "{} · MIDI Out" with the port, or "порт не выбран".
std::string midi_out_text(const std::string& port);

// The style parts bound to the slot, else its effects' names, else "—".
std::string program_text(std::span<const std::string> style_parts, const Slot& slot);

}  // namespace kelvane::run::gui
