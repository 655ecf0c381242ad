/*
 * Reads an ordinary MIDI file into tracks and answers questions about its notes, bars and time
 * signature. Parsing checks the header, walks the chunks in file order and hands the body of each
 * MTrk chunk to smf::read_track; the first failure ends it with an error. The queries store
 * nothing and work from the tracks at each call: the bar count rests on the notes and the bar
 * length, and the bar length on the time signature.
 */
#include "sty-format/import.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "sty-format/chunk.h"
#include "sty-format/note_pairing.h"
#include "sty-format/text.h"

namespace sty_format::import {

namespace {

using chunk::kMThd;
using chunk::kMTrk;

// Without an End of Track event the last event's tick stands in for it.
std::uint64_t end_tick(const smf::Track& track) {
  if (track.end_of_track) return track.end_of_track->tick;
  return track.events.empty() ? 0 : track.events.back().tick;
}

}  // namespace

Result<MidiFile> MidiFile::parse(std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = bytes.size();
  // The length field is bytes 4-7, so n < 8 is tested first; the 64-bit sum keeps a huge declared
  // length from wrapping.
  if (n < 8 || 8 + std::uint64_t(chunk::be32(&bytes[4])) > n) return error_at("нет заголовка MThd", 0);
  const std::uint64_t h = chunk::be32(&bytes[4]);
  // A header of at least 6 bytes is what makes the reads of bytes 8-13 below valid.
  if (h < 6 || !std::equal(kMThd.begin(), kMThd.end(), bytes.begin())) return error_at("это не MIDI-файл", 0);
  const std::uint16_t division = chunk::be16(&bytes[12]);
  if (division == 0 || (division & 0x8000) != 0) return error_at("SMPTE-время не поддерживается", 12);

  MidiFile file;
  file.format = chunk::be16(&bytes[8]);
  file.ppq = division;
  const std::uint16_t promised = chunk::be16(&bytes[10]);
  std::uint64_t q = 8 + h;
  while (q + 8 <= n) {
    const std::uint64_t at = q;
    const std::uint64_t length = chunk::be32(&bytes[at + 4]);
    const bool is_track = std::equal(kMTrk.begin(), kMTrk.end(), bytes.begin() + std::ptrdiff_t(at));
    if (length > n - at - 8) {
      if (!is_track) break;  // a foreign tail
      return error_at(fmt::format("дорожка {} обрезана (длина {}, до конца файла {})", file.tracks.size() + 1,
                                  length, n - at - 8),
                      at);
    }
    q += 8 + length;
    if (!is_track) continue;
    auto track = smf::read_track(bytes.subspan(at + 8, length), at + 8);
    if (!track) return std::move(track).error();
    file.tracks.push_back(std::move(track).value());
  }
  if (file.tracks.empty()) return Error{"в файле нет дорожек", std::nullopt};
  // Extra tracks are accepted; a shortage fails, reported at the offset where the chunk walk
  // stopped.
  if (file.tracks.size() < promised)
    return error_at(fmt::format("в файле меньше дорожек, чем в заголовке (в заголовке {}, в файле {})", promised,
                                file.tracks.size()),
                    q);
  return file;
}

std::string MidiFile::track_name(std::size_t track) const {
  for (const auto& event : tracks[track].events)
    if (const auto* meta = event.meta(); meta != nullptr && meta->meta_type == 0x03)
      return text::decode_trimmed(meta->data);
  return {};
}

std::pair<std::uint8_t, std::uint8_t> MidiFile::time_signature() const {
  const smf::Meta* best = nullptr;
  std::uint64_t best_tick = 0;
  for (const auto& track : tracks) {
    for (const auto& event : track.events) {
      const auto* meta = event.meta();
      if (meta == nullptr || meta->meta_type != 0x58 || meta->data.size() < 2) continue;
      // The second byte is a power of two: 3 means 8, and 7 gives 128, the largest that fits in a
      // byte.
      if (meta->data[0] == 0 || meta->data[1] > 7) continue;
      // The strict comparison lets the earlier track win when ticks are equal.
      if (best == nullptr || event.tick < best_tick) {
        best = meta;
        best_tick = event.tick;
      }
    }
  }
  if (best == nullptr) return {4, 4};
  return {best->data[0], std::uint8_t(1u << best->data[1])};
}

std::uint64_t MidiFile::bar_ticks() const {
  const auto [numerator, denominator] = time_signature();
  // For 6/8 at 480 ticks per quarter: 6 * 4 * 480 / 8 = 1440.
  const std::uint64_t ticks = std::uint64_t(numerator) * 4 * ppq / denominator;
  return ticks == 0 ? 1 : ticks;
}

std::uint64_t MidiFile::bars() const {
  std::uint64_t end = 0;
  for (const auto& note : notes()) end = std::max(end, note.tick + note.len);
  const std::uint64_t bar = bar_ticks();
  // Rounds up: with 1920-tick bars an end at 1921 gives 2 bars, and a file without notes gives 0.
  return (end + bar - 1) / bar;
}

std::vector<FileNote> MidiFile::notes(std::optional<std::size_t> track) const {
  std::vector<FileNote> found;
  for (std::size_t index = 0; index < tracks.size(); ++index) {
    if (track && *track != index) continue;
    // A fresh pairing per track keeps a note-off from closing a note of another track.
    NotePairing pairing(found, 0);
    for (const auto& event : tracks[index].events) pairing.add(event);
    pairing.close_all(end_tick(tracks[index]));
  }
  std::stable_sort(found.begin(), found.end(), [](const FileNote& a, const FileNote& b) {
    return std::tie(a.tick, a.key) < std::tie(b.tick, b.key);
  });
  return found;
}

}  // namespace sty_format::import
