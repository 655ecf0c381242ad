/*
 * Turns the new-style form into a complete style in memory. The SFF2 and SInt setup sections stand
 * at tick 0, the enabled rows follow one after another on whole bars, and End of Track closes the
 * last. Each row also gets its own channel rules in the CASM, and a final pass writes the form's
 * chord into them. Values out of range are corrected rather than refused, and can_create is not
 * checked here, so the caller has to ask it first.
 */
#include "style-editor/new_style.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "sty-format/casm_rules.h"


namespace style_editor {

namespace {

using sty_format::smf::Meta;
using sty_format::smf::SysEx;
using sty_format::smf::TrackEvent;
using u8 = std::uint8_t;

// The bar length in build_new_style uses 7680, four of these quarters, so the two numbers must
// change together.
constexpr std::uint16_t kPpq = 1920;

// Bank MSB, LSB and program (from 1) of the eight accompaniment channels' default voices.
constexpr std::array<std::array<u8, 3>, 8> kDefaultVoices{{
    {127, 0, 1}, {127, 0, 1}, {0, 0, 34}, {0, 0, 28}, {0, 0, 1}, {0, 0, 49}, {0, 0, 62}, {0, 0, 57},
}};

TrackEvent meta(std::uint64_t tick, u8 type, std::vector<u8> data) { return {tick, Meta{type, std::move(data)}}; }
TrackEvent sysex(std::uint64_t tick, std::vector<u8> data) { return {tick, SysEx{0xF0, std::move(data)}}; }
std::vector<u8> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// With a bar of 7680, tick 7680 stays and 7681 goes to 15360. The bar must be above zero.
std::uint64_t round_up(std::uint64_t tick, std::uint64_t bar) { return (tick + bar - 1) / bar * bar; }

}  // namespace

std::vector<NewStyleRow> NewStyleForm::default_rows() {
  return {{"Intro A", true, 2},     {"Intro B", false, 4},    {"Intro C", false, 4},    {"Intro D", false, 4},
          {"Main A", true, 4},      {"Main B", true, 4},      {"Main C", true, 4},      {"Main D", true, 4},
          {"Fill In AA", true, 1},  {"Fill In BB", true, 1},  {"Fill In CC", false, 1}, {"Fill In DD", false, 1},
          {"Fill In BA", false, 1}, {"Fill In AB", false, 1}, {"Ending A", true, 2},    {"Ending B", false, 4},
          {"Ending C", false, 4},   {"Ending D", false, 4}};
}

bool NewStyleForm::can_create() const {
  return std::any_of(sections.begin(), sections.end(), [](const auto& row) { return row.name == "Main A" && row.enabled; });
}

// The result points into the given text, which must outlive it. For "abвг" (6 bytes) and a limit
// of 5, the cut steps back from the second byte of "г" to 4 and leaves "abв".
std::string_view whole_chars_within(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  // Back over continuation bytes to the start of the character that does not fit.
  while (end > 0 && (u8(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

sty_format::Style build_new_style(const NewStyleForm& form) {
  // 1. Time signature and bar length.
  const u8 numerator = form.numerator == 0 ? u8(1) : std::min<u8>(form.numerator, 32);
  // The time signature event stores the denominator as a power of two: 8 gives 3. The added bit 32
  // caps the exponent at 5, and a value such as 6 counts as 2.
  const u8 exponent = form.denominator < 2 ? u8(0) : u8(std::countr_zero(unsigned(form.denominator | 32u)));
  // The product is taken before the shift: 6/8 gives 6 × 7680 >> 3 = 5760. The smallest result is
  // 240, so round_up never divides by zero.
  const std::uint64_t bar = std::uint64_t(numerator) * 7680 >> exponent;

  // 2. Tempo: microseconds per quarter, three bytes big-endian.
  const double bpm = std::isfinite(form.tempo) ? std::clamp(form.tempo, 20.0, 400.0) : 120.0;
  // 120 BPM gives 500000, stored as 07 A1 20. The slowest tempo, 20 BPM, gives 3000000, which
  // still fits three bytes.
  const auto micros = std::uint32_t(std::lround(60'000'000.0 / bpm));

  // 3. Header and head events.
  sty_format::Style style;
  style.format = 0;
  style.track_count = 1;
  style.ppq = kPpq;
  style.head.push_back(meta(0, 0x58, {numerator, exponent, 24, 8}));
  style.head.push_back(meta(0, 0x51, {u8(micros >> 16), u8(micros >> 8), u8(micros)}));

  // 4. "SFF2": the name in 32 bytes, cut at a whole character and padded with zero bytes.
  std::vector<u8> name = bytes_of(whole_chars_within(form.name, 32));
  name.resize(32, 0);
  style.sections.push_back({"SFF2",
                            {meta(0, sty_format::smf::kMarker, bytes_of("SFF2")), meta(0, 0x03, std::move(name)),
                             sysex(0, {0x43, 0x76, 0x1A, 0x10, 1, 1, 1, 1, 1, 1, 1, 1, 0xF7}),
                             sysex(0, {0x43, 0x73, 0x39, 0x11, 0x00, 0x46, 0x00, 0xF7})},
                            0});

  // 5. "SInt": General MIDI on and the default setups of channels 9-16.
  sty_format::Section sint{"SInt", {meta(0, sty_format::smf::kMarker, bytes_of("SInt")), sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})}, 0};
  for (u8 part = 0; part < 8; ++part) {
    const auto& [msb, lsb, program] = kDefaultVoices[part];
    sty_format::edit::ChannelSetup setup;
    // The table counts programs from 1 and the event from 0, so 34 is stored as 33.
    setup.voice = sty_format::edit::Voice{msb, lsb, u8(program - 1)};
    setup.cc7 = 100;
    setup.cc10 = 64;
    setup.cc91 = 40;
    setup.cc93 = 0;
    sty_format::edit::write_setup(sint.events, 0, u8(part + 8), setup, false);
  }
  style.sections.push_back(std::move(sint));

  // 6. End of Track after one bar of setup; one empty CASM.
  std::uint64_t end = bar;
  style.blocks.emplace_back(sty_format::casm::Casm{});
  // This reference stays valid because no further block is added to the style after it.
  auto& casm = std::get<sty_format::casm::Casm>(style.blocks.back());

  // 7. The enabled rows, each at the next whole bar, with a CSEG of its own.
  for (const auto& row : form.sections) {
    if (!row.enabled) continue;
    const auto& last = style.sections.back();
    const std::uint64_t last_tick = last.events.empty() ? last.start : last.events.back().tick;
    // The previous section's last event counts as well as the running end, so setup events that
    // run past the first bar push the first row to a later bar.
    const std::uint64_t start = round_up(std::max(end, last_tick), bar);
    std::vector<u8> text = bytes_of(fmt::format("fn:{}", row.name));
    text.push_back(0);
    style.sections.push_back(
        {row.name, {meta(start, sty_format::smf::kMarker, bytes_of(row.name)), meta(start, 0x01, std::move(text))}, start});
    // Zero bars count as one and more than 32 as 32. In 4/4, a two-bar Intro A starting at 7680
    // ends at 23040, where the next enabled row starts.
    end = start + std::clamp<std::uint64_t>(row.bars, 1, NewStyleForm::kMaxBars) * bar;
    auto& items = casm.isolate(row.name);
    // The same number is given for both channels, so each of 8 to 15 gets a rule to itself.
    for (u8 channel = 8; channel < 16; ++channel)
      items.push_back(sty_format::casm::default_channel_item(channel, channel, false));
  }
  // With no row enabled, this is still one bar after the start.
  style.end_of_track = TrackEvent{end, Meta{sty_format::smf::kEndOfTrack, {}}};

  // 8. The source chord of every rule.
  for (auto& entry : casm.entries)
    if (auto* cseg = std::get_if<sty_format::casm::Cseg>(&entry))
      for (auto& item : cseg->items)
        if (auto* common = sty_format::casm::edited_common(item)) {
          // Runs after the rows are added, so that their rules are reached too. The root is folded
          // into 0 to 11, while the chord number is stored as given.
          common->source_root = u8(form.root % 12);
          common->source_chord = form.chord;
        }
  return style;
}

std::string created_text(const NewStyleForm& form) {
  return fmt::format("Новый стиль «{}» создан (SFF2). Сохраните его кнопкой «Сохранить как…».", form.name);
}

}  // namespace style_editor
