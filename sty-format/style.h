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

#include "common/result.h"
#include "sty-format/casm.h"
#include "sty-format/chunk.h"
#include "sty-format/edit.h"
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

  // Editing. Parts are the accompaniment channels 8-15; a section index must be below the number of sections.

  static edit::ChannelSetup setup_of(const std::vector<smf::TrackEvent>& events, u8 channel,
                                     std::optional<std::uint64_t> at);
  // The source channels, ascending, that the CASM block routes to the part in the named section.
  std::vector<u8> sources_for(std::string_view section, u8 part) const;
  // A source channel of the part in the section, adding a CASM channel item when it has none.
  // Refused when all 16 source channels of the section already play other parts.
  common::Result<u8> ensure_channel(std::size_t section, u8 part);
  void set_channel_cc(u8 channel, u8 part, u8 controller, u8 value);
  void set_sint_setup(u8 channel, const edit::ChannelSetup& setup);
  void set_section_voice(std::size_t section, u8 channel, std::optional<edit::Voice> voice);
  // The part's notes in the section, ticks from the section's start, sorted by (tick, key).
  std::vector<edit::Note> notes(std::size_t section, u8 part) const;
  // Replaces the part's notes in the section.
  common::Status set_notes(std::size_t section, u8 part, std::vector<edit::Note> notes);
};

}  // namespace sty_format
