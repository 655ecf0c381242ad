/*
 * Loads a MIDI file whole and turns a chosen range of its bars into notes for a style. load fills
 * in the file and resets the choices; the other methods only read them, so a changed track shows
 * in channels and notes_for at the next call. notes_for picks the range in the file's ticks,
 * rescales it to the style's resolution and moves it to the target bar.
 */
#include "style-editor/midi_import.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/files.h"

namespace style_editor {

namespace {

// a × b / c rounded down, without overflow of the product.
std::uint64_t scaled(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // c must not be zero. For example, tick 1000 at PPQ 480 becomes 1000 × 1920 / 480 = 4000 at PPQ
  // 1920.
  return std::uint64_t(static_cast<unsigned __int128>(a) * b / c);
}

}  // namespace

common::Result<MidiImport> MidiImport::load(const std::filesystem::path& path) {
  const auto refused = [](const std::string& reason) {
    return common::Error(fmt::format("MIDI-файл не открылся: {}", reason));
  };
  const std::string shown = common::text::from_utf8_lossy(path.string());
  auto bytes = platform::read_file(path, kFileLimitMb);
  if (!bytes) return refused(fmt::format("{}: {}", shown, bytes.error().chain()));
  // A read without an error can still bring no contents; that is reported with the system's text
  // for a missing file.
  if (!*bytes) return refused(fmt::format("{}: {}", shown, std::make_error_code(std::errc::no_such_file_or_directory).message()));
  const std::string& text = **bytes;
  auto file = sty_format::import::MidiFile::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!file) return refused(file.error().display());
  MidiImport loaded;
  loaded.file = std::move(file).value();
  loaded.path = path;
  // Offers at most four bars. A file of no bars gives 0, which notes_for raises to 1.
  loaded.bar_count = std::min<std::uint64_t>(loaded.file.bars(), 4);
  return loaded;
}

std::vector<std::string> MidiImport::track_labels() const {
  std::vector<std::string> out;
  for (std::size_t t = 0; t < file.tracks.size(); ++t) out.push_back(fmt::format("{}: {}", t + 1, file.track_name(t)));
  return out;
}

std::vector<std::uint8_t> MidiImport::channels() const {
  std::vector<std::uint8_t> out;
  for (const auto& note : file.notes(track)) out.push_back(note.channel);
  // unique drops only equal neighbours, so the sort must come first: 9, 0, 9 becomes 0, 9.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string MidiImport::file_text() const {
  const auto [numerator, denominator] = file.time_signature();
  return fmt::format("{} · дорожек {} · PPQ {} · {}/{} · тактов {}", common::text::from_utf8_lossy(path.filename().string()),
                     file.tracks.size(), file.ppq, numerator, denominator, file.bars());
}

std::vector<sty_format::edit::Note> MidiImport::notes_for(const sty_format::Style& style, std::uint8_t channel) const {
  const std::uint64_t style_bar = style.bar_ticks();
  // The fields' own ranges hold here too, so that no product overflows.
  const std::uint64_t offset = style_bar * (std::clamp<std::uint64_t>(to_bar, 1, kMaxBars) - 1);
  const std::uint64_t file_bar = std::max<std::uint64_t>(file.bar_ticks(), 1);
  const std::uint64_t resolution = std::max<std::uint32_t>(file.ppq, 1);
  const std::uint64_t first = std::clamp<std::uint64_t>(from_bar, 1, std::max<std::uint64_t>(file.bars(), 1)) - 1;
  const std::uint64_t lo = file_bar * first;
  const std::uint64_t hi = file_bar * (first + std::clamp<std::uint64_t>(bar_count, 1, kMaxBars));
  std::vector<sty_format::edit::Note> out;
  for (const auto& note : file.notes(track)) {
    if (this->channel && *this->channel != note.channel) continue;
    // A note that began before the range is dropped even if it still sounds inside it.
    if (note.tick < lo || note.tick >= hi) continue;
    const std::uint64_t r = note.tick - lo;
    // The tail is cut at the range's end. With one-bar range 1920 to 3840, a note at 2400 of
    // length 480 gives r = 480 and e = 960; from PPQ 480 to 1920 that is 1920 to 3840.
    const std::uint64_t e = std::min(note.tick + note.len, hi) - lo;
    const std::uint64_t start = scaled(r, style.ppq, resolution);
    const std::uint64_t end = scaled(e, style.ppq, resolution);
    // Both ends are scaled, not the length, so notes that touch in the file still touch after
    // rounding. A note rounded to nothing keeps one tick.
    out.push_back({offset + start, std::max<std::uint64_t>(end - start, 1), note.key, note.vel, channel, 0});
  }
  return out;
}

}  // namespace style_editor
