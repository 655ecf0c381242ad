/*
 * Changes the song held in the editor's state: undo and redo, replacement by an empty song, and
 * saving. The history's sequence number is the measure of unsaved work: a save copies it into
 * saved_seq, and modified compares the two. Undo and redo alter the song in place and then bring
 * the state that depends on it up to date. A save works on a copy, which becomes the document only
 * once the file is written, so each early return leaves the song as it was.
 */
#include "song-editor/document.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "editing/doc_paths.h"
#include "platform/atomic_file.h"
#include "song-engine/song_data.h"

namespace style_editor::song {

namespace {

namespace fs = std::filesystem;
namespace sp = song_engine::to_player;
using song_format::SongEvent;
using song_format::TrackEvent;
using sty_format::smf::Meta;

// Sequence numbers of the two events of an empty song.
constexpr std::uint64_t kTimeSignatureSeq = 0x100000;
constexpr std::uint64_t kTempoSeq = 0x200000;

}  // namespace

bool modified(const SongState& state) { return state.history && state.history->seq() != state.saved_seq; }

bool holds_unsaved_work(const SongState& state) {
  return state.song && state.history && style_editor::holds_unsaved_work(state.history->seq(), state.saved_seq);
}

// A relaxed load is enough because the flag is read alone, with no other data depending on it.
bool playing(const SongState& state) {
  return state.control && state.control->status().playing.load(std::memory_order_relaxed);
}

void undo_said(StyleEditor& editor) {
  if (const auto label = undo(editor.song)) editor.messages.push_back(fmt::format("Песня: отменено «{}»", *label));
}

void redo_said(StyleEditor& editor) {
  if (const auto label = redo(editor.song)) editor.messages.push_back(fmt::format("Песня: возвращено «{}»", *label));
}

std::optional<std::string> undo(SongState& state) {
  if (!state.song || !state.history) return std::nullopt;
  auto label = state.history->undo(*state.song);
  state.changed = true;
  state.recount();
  // The step session comes last, when the song already stands in its new state; it also gets the
  // empty label when there was nothing to undo.
  if (state.step) state.step->after_undo(label);
  return label;
}

std::optional<std::string> redo(SongState& state) {
  if (!state.song || !state.history) return std::nullopt;
  auto label = state.history->redo(*state.song);
  state.changed = true;
  state.recount();
  if (state.step) state.step->after_redo(label);
  return label;
}

song_format::Song empty_song(double bpm, std::uint8_t numerator, std::uint8_t denominator) {
  song_format::Song song;
  song.tails[0].end_of_track = TrackEvent{0, Meta{sty_format::smf::kEndOfTrack, {}}};
  // The event stores the denominator as a power of two: 8 has bit width 4 and gives 3, while 6
  // gives 2, the same as 4. Zero would give -1, which wraps to 255, so it is handled apart.
  const std::uint8_t power = denominator == 0 ? 32 : std::uint8_t(std::bit_width(denominator) - 1);
  song.events.push_back(SongEvent{kTimeSignatureSeq, TrackEvent{0, Meta{0x58, {numerator, power, 24, 8}}}, 0});
  // The tempo has three bytes: at 5 BPM it is 12,000,000 microseconds, which still fits below
  // 16,777,216. NaN would pass through clamp, hence the test before it.
  const double limited = std::isfinite(bpm) ? std::clamp(bpm, 5.0, 900.0) : 120.0;
  const auto micros = std::uint32_t(std::lround(60'000'000.0 / limited));
  song.events.push_back(SongEvent{
      kTempoSeq,
      TrackEvent{0, Meta{0x51, {std::uint8_t(micros >> 16), std::uint8_t(micros >> 8), std::uint8_t(micros)}}}, 0});
  return song;
}

void new_song(StyleEditor& editor) {
  SongState& state = editor.song;
  if (state.take) return;
  double bpm = 120.0;
  std::uint8_t numerator = 4, denominator = 4;
  if (editor.doc) {
    bpm = editor.style_tempo;
    std::tie(numerator, denominator) = editor.doc->style.time_signature();
  }
  state.install(empty_song(bpm, numerator, denominator));
  // A number the history does not reach in practice, so a new song does not count as saved.
  state.saved_seq = std::numeric_limits<std::uint64_t>::max();
  state.path.reset();
  state.seek_bar.reset();
  state.loop_to = 5;
  state.tempo_factor = 1.0;
  if (state.control) state.control->send(sp::TempoFactor{1.0});
  editor.messages.push_back(fmt::format("Новая песня: темп {:.0f}, {}/{}", bpm, numerator, denominator));
}

void save_song_to(StyleEditor& editor, const fs::path& path) {
  SongState& state = editor.song;
  if (!state.song) return;
  const std::uint16_t format = editor.settings.song.save_format != 0 ? 1 : 0;
  song_format::Song copy = state.song->format == format ? *state.song : state.song->to_format(format);
  const std::vector<std::uint8_t> bytes = copy.write();
  auto again = song_format::Song::parse(bytes);
  if (!again) {
    editor.messages.push_back(
        fmt::format("Песня не сохранена: записанный файл не читается: {}", again.error().display()));
    return;
  }
  // Parsing alone would miss data that is read but lost or altered; comparing a second write with
  // the first catches that.
  if (again->write() != bytes) {
    editor.messages.push_back("Песня не сохранена: записанный файл читается иначе");
    return;
  }
  // Must be asked before the write, since afterwards a file is there either way.
  const bool existed = reported_on(path);
  if (auto saved = platform::write_with_backup(path, bytes); !saved) {
    editor.messages.push_back(fmt::format("Песня не сохранена: {}", saved.error().chain()));
    return;
  }
  editor.messages.push_back(
      fmt::format("Песня сохранена: {} (SMF {}){}", shown(path), format, existed ? ", прежний файл — .bak" : ""));
  // Compare before the move below, while state.song still has its old format.
  if (copy.format != state.song->format) ++state.replaced;
  state.song = std::move(copy);
  if (!state.history) state.history.emplace();
  state.saved_seq = state.history->seq();
  state.path = path;
  state.changed = true;
  editor.settings.song.last_file = path;
  editor.save_settings();
}

}  // namespace style_editor::song
