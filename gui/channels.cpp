// The Channels tab's geometry and texts.

#include "gui/channels.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vst2host/arch.h"

namespace kelvane::run::gui {
namespace {

// The zero stands for the instrument column, which takes the width left over. The other seven add
// up to kFixedWidth, so the two constants must change together.
constexpr std::array<float, 8> kFullWidths{44, 140, 150, 0, 190, 210, 70, 64};
constexpr float kFixedWidth = 868.0f;
constexpr std::size_t kInstrumentColumn = 3;

std::string with_typographic_minus(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '-') {
      out += "−";
    } else {
      out += c;
    }
  }
  return out;
}

bool has_input(const Host& host, std::size_t n) {
  return n < host.config.slots.size() && !host.config.slots[n].input.empty();
}

}  // namespace

ChannelColumns channel_columns(float width) {
  ChannelColumns out;
  // 116 is what no column can use: 16 at each edge and seven gaps of 12.
  const float inner = width - 116.0f;
  // 140 is set aside for the instrument column before the others shrink. They have full size from
  // a width of 1124 (inner 1008) and stop shrinking at 0.55, near 733; below that the instrument
  // column gives way, down to 60.
  out.scale = std::clamp((inner - 140.0f) / kFixedWidth, 0.55f, 1.0f);
  float x = 16.0f;
  for (std::size_t c = 0; c < out.width.size(); ++c) {
    out.width[c] = c == kInstrumentColumn ? std::max(inner - kFixedWidth * out.scale, 60.0f) : kFullWidths[c] * out.scale;
    out.start[c] = x;
    x += out.width[c] + 12.0f;
  }
  return out;
}

std::string volume_text(float volume_db) {
  if (volume_db <= -59.95f) return "−∞";
  if (std::abs(volume_db) < 0.5f) return "0";
  return with_typographic_minus(fmt::format("{:+}", volume_db));
}

std::string pan_text(float pan) {
  // Rounding comes before the choice of side, so -0.004 reads "C" and not "L0", while -0.3 gives
  // "L30".
  const long amount = std::lround(std::abs(pan) * 100.0f);
  if (amount == 0) return "C";
  return fmt::format("{}{}", pan < 0.0f ? 'L' : 'R', amount);
}

float volume_at(float t) {
  // Doubling, rounding and halving snaps to half decibels: t = 0.3 gives -38.4, then -77 half
  // steps, then -38.5. The left end gives -60, which volume_text shows as "−∞".
  const float steps = std::round((std::clamp(t, 0.0f, 1.0f) * 72.0f - 60.0f) * 2.0f) / 2.0f;
  return std::clamp(steps, -96.0f, 12.0f);
}

bool is_32bit(std::map<std::string, bool>& cache, const std::string& path) {
  if (const auto it = cache.find(path); it != cache.end()) return it->second;
  const auto arch = vst2host::plugin::pe_arch(path);
  const bool x86 = arch.ok() && arch->kind == vst2host::plugin::Arch::X86;
  // A file whose architecture can't be read is remembered as false too, so a path is not tried
  // again while its entry stays in the cache.
  cache.emplace(path, x86);
  return x86;
}

// `n` must be a valid index into host.slots. An instrument takes precedence over a configured
// input.
SourceTag source_tag(const Host& host, std::size_t n, std::map<std::string, bool>& cache) {
  const Slot& slot = host.slots[n];
  if (!slot.instrument) {
    if (has_input(host, n)) return {"Вход", look::palette::teal.alpha(38), look::palette::mint};
    return {"—", look::palette::control_fill, {154, 161, 184}};
  }
  const std::string format = slot.instrument->plugin().format();
  // The format is tested first, so is_32bit runs only for VST2 plug-ins.
  const bool bridged = format == "VST2" && is_32bit(cache, slot.instrument->path);
  return {bridged ? std::string("VSTi · 32-bit мост") : "VSTi · " + format,
          look::palette::accent.alpha(46),
          {179, 162, 255}};
}

std::vector<PartEntry> part_entries(const StyleParts& parts) {
  std::vector<PartEntry> entries;
  for (std::size_t k = 0; k < std::min(parts.bindings.size(), kPartNames.size()); ++k) {
    const PartBinding& binding = parts.bindings[k];
    PartEntry entry;
    entry.name = kPartNames[k];
    // Bindings count slots from 1 and the host from 0: binding 16 becomes index 15. Off and MIDI
    // output leave `slot` empty.
    if (binding.slot >= 1 && binding.slot <= SLOTS) entry.slot = binding.slot - 1u;
    entry.midi_out = binding.slot == kMidiOutTarget;
    entry.channel = std::clamp<std::uint8_t>(binding.channel, 1, 16);
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> parts_on_slot(const std::vector<PartEntry>& entries, std::size_t n) {
  std::vector<std::string> names;
  for (const PartEntry& entry : entries) {
    // An empty `slot` equals no index, so parts that are off or go to the MIDI output drop out
    // here.
    if (entry.slot == n) names.emplace_back(entry.name);
  }
  return names;
}

std::string midi_out_text(const std::string& port) {
  return fmt::format("{} · MIDI Out", port.empty() ? std::string("порт не выбран") : port);
}

std::string program_text(std::span<const std::string> style_parts, const Slot& slot) {
  std::string text;
  if (!style_parts.empty()) {
    text = "стиль: ";
    for (std::size_t k = 0; k < style_parts.size(); ++k) text += (k ? ", " : "") + style_parts[k];
    return text;
  }
  if (slot.effects.empty()) return "—";
  for (const PluginHandle& effect : slot.effects) {
    if (!text.empty()) text += " + ";
    text += effect.plugin().name();
  }
  return text;
}

}  // namespace kelvane::run::gui
