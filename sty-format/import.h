#pragma once
// Reading an ordinary MIDI file (format 0 or 1) for importing its bars into a style section.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sty-format/edit.h"
#include "sty-format/error.h"
#include "sty-format/smf.h"

namespace sty_format::import {

// A note of the file, in the file's own resolution.
using FileNote = edit::Note;

struct MidiFile {
  std::vector<smf::Track> tracks;
  std::uint32_t ppq = 480;
  std::uint16_t format = 1;

  static Result<MidiFile> parse(std::span<const std::uint8_t> bytes);

  // The index must be below the number of tracks.
  std::string track_name(std::size_t track) const;
  std::pair<std::uint8_t, std::uint8_t> time_signature() const;
  std::uint64_t bar_ticks() const;
  std::uint64_t bars() const;
  // Notes of every track, or of one; sorted by (tick, key).
  std::vector<FileNote> notes(std::optional<std::size_t> track = std::nullopt) const;
};

}  // namespace sty_format::import
