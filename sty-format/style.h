#pragma once
// A style file (SFF1/SFF2) in memory: a type-0 MIDI file cut into marked sections, then further chunks.
// Everything not interpreted is kept, so an unchanged style writes back byte for byte.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sty-format/casm.h"
#include "sty-format/chunk.h"
#include "sty-format/error.h"
#include "sty-format/smf.h"

namespace sty_format {

using u8 = std::uint8_t;

struct Section {
  std::string name;
  std::vector<smf::TrackEvent> events;  // the first is the section's own marker
  std::uint64_t start = 0;
  bool operator==(const Section&) const = default;
};

// Bytes after the last whole chunk, written back without a header.
struct Trailing {
  std::vector<u8> data;
  bool operator==(const Trailing&) const = default;
};

using Block = std::variant<casm::Casm, chunk::Chunk, Trailing>;

// True for the 21 marker texts that open a section.
bool is_section_name(std::span<const u8> text);
// "SFF1", "SFF2" and "SInt".
bool is_setup_section(std::string_view name);

struct Style {
  std::uint16_t format = 0;
  std::uint16_t track_count = 1;
  std::uint16_t ppq = 1920;
  std::vector<u8> header_extra;
  std::vector<smf::TrackEvent> head;  // events before the first section marker
  std::vector<Section> sections;
  std::optional<smf::TrackEvent> end_of_track;
  std::vector<u8> after_end;
  std::vector<Block> blocks;
  bool operator==(const Style&) const = default;

  static Result<Style> parse(std::span<const u8> bytes);
  std::vector<u8> write() const;

  std::optional<std::string> name() const;
  double tempo_bpm() const;
  std::pair<u8, u8> time_signature() const;
  // The index must be below the number of sections.
  std::uint64_t section_bars(std::size_t index) const;
  // Bar length in ticks by the style's time signature; never 0.
  std::uint32_t bar_ticks() const;
  // End tick of the section: the next one's start; for the last, its last event or End of Track.
  std::uint64_t section_end(std::size_t index) const;

  // The first CASM block, when there is one.
  const casm::Casm* casm() const;
  casm::Casm* casm();

  // Every problem that should stop a save, in Russian; empty when the style may be saved.
  std::vector<std::string> validate() const;
};

}  // namespace sty_format
