/*
 * Turns the live meters and settings of the audio engine into the lines of a text table.
 * mixer_table walks the strips, asks the LineHost for titles, effects and lanes, reads each
 * block's meters once through take_meters and has strip_row lay out the row; a master line closes
 * the table. Building a table changes state: the peaks are taken, so the next reading starts
 * afresh. The other values are separate relaxed loads, so a row is not one consistent snapshot.
 */
#include "console/mixer_table.h"

#include <cmath>

#include <fmt/format.h>

#include "common/text.h"

namespace kelvane::run {

namespace {

using common::text::pad_left;
using common::text::pad_right;
using engine::audio::ControlBlock;

// About -96.5 dB (20 · log10(1.5e-5)); levels at or below it count as silence.
constexpr float kSilence = 1.5e-5f;
constexpr std::size_t kTitleWidth = 22;

// Pair 0 is the master; pair 1 gives "1–2" and pair 2 gives "3–4". The 2ull factor widens the sum
// to 64 bits, so a large pair number does not wrap.
std::string output_text(std::uint32_t pair) {
  if (pair == 0) return "мастер";
  return fmt::format("{}–{}", 2ull * pair - 1, 2ull * pair);
}

// The project's slot list can be shorter than the number of strips, hence the bounds test before
// the lookup. A slot without a record and one with an empty channel list both read as all
// channels.
std::string channels_of(const config::Config& project, std::size_t slot) {
  if (slot >= project.slots.size() || project.slots[slot].midi_channels.empty()) return "все";
  return fmt::format("{}", fmt::join(project.slots[slot].midi_channels, ","));
}

std::string effects_text(const std::vector<std::string>& names, std::uint32_t bypass) {
  std::string out;
  for (std::size_t m = 0; m < names.size(); ++m) {
    if (m > 0) out += ", ";
    out += names[m];
    // Bit m of the mask belongs to effect m: a mask of 5 marks effects 0 and 2. The m < 32 test
    // comes first because shifting a 32-bit value by 32 or more is undefined.
    if (m < 32 && (bypass >> m & 1u) != 0) out += " (bypass)";
  }
  return out;
}

struct Meters {
  float peak_left, peak_right, rms_left, rms_right;
};

// Call it once per block and table: a second call would find the peaks already reset. The RMS
// values are only read and stay as they are.
Meters take_meters(ControlBlock& block) {
  return {engine::audio::take(block.peak_left), engine::audio::take(block.peak_right),
          block.rms_left.load(std::memory_order_relaxed), block.rms_right.load(std::memory_order_relaxed)};
}

}  // namespace

std::string level_text(float value) {
  // Written as a negation so that not-a-number, which fails every comparison, ends here too.
  // Positive infinity passes and is caught after the logarithm. As an example, 0.5 gives "-6.0".
  if (!(value > kSilence)) return "−∞";
  float db = 20.0f * std::log10(value);
  if (!std::isfinite(db)) return "−∞";
  return fmt::format("{:.1f}", db);
}

// The column widths must match those in strip_row: the 13 of a meter column is 6 + "/" + 6 there.
// Change both together.
std::string mixer_header() {
  return fmt::format("{}  {} {} {:>7} {:>5} {:<4} {} {:>13} {:>13} {:>4}  эффекты", pad_left("№", 5),
                     pad_right("инструмент", kTitleWidth), pad_right("каналы", 10), "дБ", "пан", "M/S",
                     pad_right("выход", 7), "пик L/R", "RMS L/R", "нот");
}

// The meter values come in as arguments because reading a peak resets it; volume, pan, mute, solo
// and output are loaded here. The volume is printed as stored, under the dB heading, without
// conversion.
std::string strip_row(std::string_view label, std::string_view title, std::string_view channels,
                      const ControlBlock& block, float peak_left, float peak_right, float rms_left, float rms_right,
                      std::string_view notes, std::string_view effects) {
  std::string mute_solo = block.mute.load(std::memory_order_relaxed) != 0 ? "M" : "·";
  mute_solo += block.solo.load(std::memory_order_relaxed) != 0 ? "S" : "·";
  return fmt::format("{}  {} {} {:>7.1f} {:>+5.2f} {} {} {}/{} {}/{} {}  {}", pad_left(label, 5),
                     pad_right(common::text::cut(title, kTitleWidth), kTitleWidth), pad_right(channels, 10),
                     block.volume.load(std::memory_order_relaxed), block.pan.load(std::memory_order_relaxed),
                     pad_right(mute_solo, 4), pad_right(output_text(block.output_pair.load(std::memory_order_relaxed)), 7),
                     pad_left(level_text(peak_left), 6), pad_right(level_text(peak_right), 6),
                     pad_left(level_text(rms_left), 6), pad_right(level_text(rms_right), 6), pad_left(notes, 4),
                     effects);
}

std::vector<std::string> mixer_table(LineHost& host) {
  auto& stats = host.stats();
  std::vector<std::string> lines{mixer_header()};
  for (std::size_t slot = 0; slot < engine::audio::STRIPS; ++slot) {
    bool has_instrument = host.instrument_path(slot).has_value();
    auto effects = host.effect_names(slot);
    // A slot that has effects but no instrument still gets its row.
    if (!has_instrument && effects.empty()) continue;
    auto& strip = stats.strips[slot];
    auto m = take_meters(strip);
    lines.push_back(strip_row(fmt::format("{}", slot + 1), host.slot_title(slot), channels_of(host.project(), slot),
                              strip, m.peak_left, m.peak_right, m.rms_left, m.rms_right,
                              fmt::format("{}", strip.held_notes.load(std::memory_order_relaxed)),
                              effects_text(effects, strip.bypass_mask.load(std::memory_order_relaxed))));
    auto lanes = host.output_lanes(slot);
    auto outputs = host.instrument_outputs(slot);
    // k counts from 1 because output names start with the main output, which the slot's own row
    // covers. lanes[0] therefore pairs with outputs[1] and is labelled "N:2", the form a typed
    // target uses; for slot 2 that is "3:2".
    for (std::size_t k = 1; k <= lanes.size(); ++k) {
      // A lane index out of range is skipped, yet k still advances, so the later outputs keep
      // their numbers.
      if (lanes[k - 1] >= engine::audio::LANES) continue;
      auto& lane = stats.lanes[lanes[k - 1]];
      auto lm = take_meters(lane);
      std::string name = k < outputs.size() ? outputs[k] : std::string();
      lines.push_back(strip_row(fmt::format("{}:{}", slot + 1, k + 1), "  " + name, "", lane, lm.peak_left,
                                lm.peak_right, lm.rms_left, lm.rms_right, "", ""));
    }
  }
  float gain = stats.master_gain.load(std::memory_order_relaxed);
  // The logarithm is taken only above the silence threshold; a gain of 1.0 gives 0.0 dB.
  float master_db = gain <= kSilence ? -INFINITY : 20.0f * std::log10(gain);
  float peak_left = engine::audio::take(stats.master_peak_left);
  float peak_right = engine::audio::take(stats.master_peak_right);
  lines.push_back(fmt::format("Мастер: {:.1f} дБ, пик {}/{} дБ, RMS {}/{} дБ, общая задержка плагинов {} сэмплов",
                              master_db, level_text(peak_left), level_text(peak_right),
                              level_text(stats.master_rms_left.load(std::memory_order_relaxed)),
                              level_text(stats.master_rms_right.load(std::memory_order_relaxed)),
                              host.total_latency()));
  return lines;
}

}  // namespace kelvane::run
