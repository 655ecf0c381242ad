#pragma once
// Importing bars of a Standard MIDI File into the selected section and part: the loaded file with the panel's
// choices, loading it, its labels, and the notes of the chosen range rescaled to the style's resolution.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "sty-format/import.h"
#include "sty-format/style.h"

namespace style_editor {

struct MidiImport {
  // A MIDI file is read whole only up to this size, like a style.
  static constexpr std::uint32_t kFileLimitMb = 64;
  static constexpr std::uint64_t kMaxBars = 64;

  sty_format::import::MidiFile file;
  std::filesystem::path path;
  std::optional<std::size_t> track;   // none: all tracks
  std::uint64_t from_bar = 1;         // 1-based
  std::uint64_t bar_count = 1;        // 0 counts as 1
  std::uint64_t to_bar = 1;           // 1-based, in the section
  std::optional<std::uint8_t> channel;  // 0-15; none: all
  bool replace = true;

  // The file at the path with the choices reset; a refusal is "MIDI-файл не открылся: {}" with the reason.
  static common::Result<MidiImport> load(const std::filesystem::path& path);

  // "{}: {}" per track with its number from 1 and its name.
  std::vector<std::string> track_labels() const;
  // The channels of the chosen track's notes, ascending.
  std::vector<std::uint8_t> channels() const;
  // "{} · дорожек {} · PPQ {} · {}/{} · тактов {}".
  std::string file_text() const;

  // The chosen bars' notes as they land in the section: from the target bar on, in the style's PPQ, on the channel.
  std::vector<sty_format::edit::Note> notes_for(const sty_format::Style& style, std::uint8_t channel) const;
};

}  // namespace style_editor
