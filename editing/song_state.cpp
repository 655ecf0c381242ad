/*
 * Loads song files, installs them as the open document and keeps the derived tables and the
 * player's copy in step with it. Opening parses a file, then hands the song to install, which
 * resets the editing state and sends the player a copy. Each recount compares the tracks with
 * those counted last and marks the differing ones stale; the next player copy rebuilds just those
 * parts and clears the marks. Views get their facts through a cache keyed by the song's revision.
 */
#include "editing/song_state.h"

#include <algorithm>
#include <memory>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "platform/files.h"
#include "song-engine/song_data.h"

namespace style_editor::song {

namespace {

// Song files are read whole: a larger one is refused before it fills the memory.
constexpr std::uint32_t kSongLimitMb = 64;

common::Result<song_format::Song> read_song(const std::filesystem::path& file) {
  auto bytes = platform::read_file(file, kSongLimitMb);
  if (!bytes.ok()) return common::Error(fmt::format("{}: {}", file.string(), bytes.error().chain()));
  // A successful read without a value means there is no such file, so the system's own wording for
  // that is used.
  if (!bytes->has_value())
    return common::Error(
        fmt::format("{}: {}", file.string(), std::make_error_code(std::errc::no_such_file_or_directory).message()));
  const std::string& text = **bytes;
  auto parsed = song_format::Song::parse(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!parsed.ok()) return common::Error(parsed.error().display());
  return std::move(*parsed);
}

}  // namespace

std::uint64_t bar_count(const song_format::Song& song) { return bar_count(song_format::BarMap(song), song.end_tick()); }

std::uint64_t bar_count(const song_format::BarMap& bars, std::uint64_t end_tick) {
  const auto end = bars.bar_beat(end_tick);
  // Bars here count from 0. An end exactly on the start of bar 4 gives 4 bars, one beat further
  // gives 5, and an empty song ending at tick 0 still has 1.
  return (end.beat != 0 || end.tick != 0 || end.bar == 0) ? end.bar + 1 : end.bar;
}

SongRevision song_revision(const SongState& state) {
  return {state.replaced, state.history ? state.history->seq() : 0};
}

const std::shared_ptr<const SongFacts>& shared_song_facts(SongState& state) {
  // The lambda runs only when the revision differs from the cached one, so a change of the song
  // that moves neither `replaced` nor the history's seq would leave old facts in use.
  return state.facts.get(song_revision(state), [&] {
    return std::make_shared<const SongFacts>(state.song ? *state.song : song_format::Song());
  });
}

SentLoop player_loop(SongState& state) {
  if (state.take) {
    const song_engine::Loop& kept = state.take->loop;
    return kept.active() ? SentLoop{std::pair{kept.start, kept.end}} : std::nullopt;
  }
  // An end bar equal to the start bar makes an empty range and counts as no loop.
  if (!state.song || !state.loop_on || state.loop_to <= state.loop_from) return std::nullopt;
  const song_format::BarMap& bars = song_facts(state).bars;
  // Bars from 1 become bars from 0, and the end bar is exclusive: 2 to 4 in 4/4 at PPQ 480 gives
  // ticks 1920 to 5760, which plays bars 2 and 3. A bar of 0 is taken as 1, so the subtraction
  // cannot wrap.
  return std::pair{bars.bar_tick(std::max<std::uint64_t>(state.loop_from, 1) - 1),
                   bars.bar_tick(std::max<std::uint64_t>(state.loop_to, 1) - 1)};
}

std::uint64_t SongState::recount() {
  if (!song) {
    note_counts.fill(0);
    bar_tracks = BarTracks();
    counted.reset();
    stale_parts = 0xFFFF;
    return 0;
  }
  const std::uint64_t bars = bar_count(*song);
  const std::uint64_t end = song->end_tick();
  auto signatures = song->time_signatures();
  std::uint16_t tracks = 0xFFFF;
  if (counted) {
    tracks = 0;
    // Whole event lists are compared, so an edit is found without the editing code having to
    // report it.
    for (std::size_t t = 0; t < 16; ++t)
      if (counted->events[t] != song->tracks[t].events) tracks |= std::uint16_t(1u << t);
  } else {
    counted.emplace();
  }
  // Added to the earlier marks, not assigned: several recounts may pass before the player gets a
  // copy, and each one's changes must survive until then.
  stale_parts |= tracks;
  // The bar table can be patched per track only while its bar layout holds; otherwise even
  // unchanged tracks may sound in different bars and it is built afresh.
  if (counted->bars == bars && counted->end == end && counted->ppq == song->ppq && counted->signatures == signatures &&
      bar_tracks.size() == bars)
    bar_tracks.recount_tracks(*song, tracks);
  else
    bar_tracks = BarTracks(*song, bars);
  counted->bars = bars;
  counted->end = end;
  counted->ppq = song->ppq;
  counted->signatures = std::move(signatures);
  for (std::size_t t = 0; t < 16; ++t) {
    if ((tracks >> t & 1) == 0) continue;
    note_counts[t] = 0;
    for (const auto& event : song->tracks[t].events) {
      const auto* channel = event.event.channel();
      // A note-on with velocity 0 is a note-off in MIDI and is not counted.
      if (channel != nullptr && (channel->status & 0xF0) == 0x90 && channel->data2 > 0) ++note_counts[t];
    }
    counted->events[t] = song->tracks[t].events;
  }
  return bars;
}

song_engine::SongData SongState::player_copy() {
  recount();
  auto data = song_engine::SongData::from_song(*song, player_parts, stale_parts);
  // The new parts are kept before the marks are cleared, so the next copy can share whatever has
  // not changed since.
  player_parts = data.tracks;
  stale_parts = 0;
  return data;
}

bool SongState::release_preview() {
  if (!preview) return true;
  // Status 0x80 is a note-off on channel 1; the track travels separately. A refused send keeps the
  // preview, so a later call can try again.
  if (control && !control->send(song_engine::to_player::Send{preview->track, 0x80, std::uint8_t(preview->key & 0x7F), 0}))
    return false;
  preview.reset();
  return true;
}

void SongState::step_edit(const song_engine::step::StepEdit& edit) {
  step_change([&](song_format::Song& s) { edit.apply(s); });
}

bool SongState::open(const std::filesystem::path& file, std::vector<std::string>& messages) {
  auto read = read_song(file);
  if (!read.ok()) {
    messages.push_back(fmt::format("Песня {} не открылась: {}", file.string(), read.error().chain()));
    return false;
  }
  song_format::Song opened = std::move(*read);
  const std::uint64_t bars = bar_count(opened);
  const auto tempo_map = opened.tempo_map();
  // Microseconds per quarter to beats per minute: 500000 gives 120. A zero tempo is raised to 1 to
  // avoid dividing by it.
  const double bpm = 60'000'000.0 / double(tempo_map.empty() ? 500000u : std::max<std::uint32_t>(tempo_map[0].micros, 1));
  std::size_t played = 0;
  for (const auto& track : opened.tracks)
    played += std::any_of(track.events.begin(), track.events.end(), [](const song_format::SongEvent& e) {
      const auto* channel = e.event.channel();
      return channel != nullptr && (channel->status & 0xF0) == 0x90 && channel->data2 > 0;
    });
  // A file cut short is said, and its song counts as no file's until it is saved.
  const std::uint64_t lost = opened.unread_tracks();
  messages.push_back(fmt::format("Песня {} открыта: SMF {}, PPQ {}, тактов {}, темп {:.0f}, дорожек с нотами {}{}",
                                 file.string(), opened.format, opened.ppq, bars, bpm, played,
                                 lost > 0 ? "; " + song_format::cut_short_text(lost) : std::string()));
  install(std::move(opened));
  // Must follow install, which starts a new history: its seq then stands for the state just read
  // from the file.
  saved_seq = lost > 0 ? kNeverSaved : history->seq();
  path = file;
  // The end bar is exclusive, so with the start at 1 the loop covers the first four bars, or the
  // whole song if shorter: 3 bars give 4, 8 bars give 5.
  loop_to = bars < 4 ? bars + 1 : 5;
  sent_loop.reset();
  return true;
}

void SongState::install(song_format::Song next) {
  // A Load the full ring refused leaves the player's copy stale: the pump sends the song again.
  bool loaded = true;
  song = std::move(next);
  // The history starts over below, so its seq alone could not tell this song from the previous
  // one.
  ++replaced;
  recount();
  if (control) {
    control->send(song_engine::to_player::Stop{});
    loaded = control->send(song_engine::to_player::Load{std::make_unique<song_engine::SongData>(player_copy())});
    control->send(song_engine::to_player::Locate{0});
  }
  ++view_gen;
  roll.selection.clear();
  roll.scroll_to = 0.0;
  event_sel.reset();
  chord_drag.reset();
  history.emplace();
  // Set only after a refused Load; without a player nothing is outstanding.
  changed = !loaded;
  mutes = 0;
  solos = 0;
  loop_from = 1;
  pending_overwrite.reset();
  pending_replace.reset();
  if (step) step->place_cursor(0);
}

}  // namespace style_editor::song
