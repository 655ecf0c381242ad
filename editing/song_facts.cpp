/*
 * Walks a song once to derive what its views would otherwise recompute each frame. The constructor
 * works in dependency order: the time signatures give the bar map, and the bar map with the end
 * tick gives the bar count. Markers, names and setups follow independently.
 */
#include "editing/song_facts.h"

#include "common/text.h"
#include "editing/song_state.h"
#include "song-format/event_kinds.h"
#include "sty-format/text.h"

namespace style_editor::song {

std::optional<std::string> song_title(const song_format::Song& song) {
  for (const auto& event : song.events) {
    const auto* meta = event.event.meta();
    if (meta == nullptr || meta->meta_type != 0x03 || event.home != 0) continue;
    const std::string text = common::text::from_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(meta->data.data()), meta->data.size()));
    const std::string_view trimmed = common::text::trim(text);
    // A blank first title ends the search: later Track Names are not tried.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

SongFacts::SongFacts(const song_format::Song& song)
    : format(song.format), ppq(song.ppq), end_tick(song.end_tick()), title(song_title(song)) {
  signatures = song.time_signatures();
  bars = song_format::BarMap(song.ppq, signatures);
  bar_count = song::bar_count(bars, end_tick);
  // At least 1, so that a tempo of zero cannot become a zero divisor.
  first_tempo = std::max<std::uint32_t>(song.tempo_map().front().micros, 1);
  for (const auto& event : song.events) {
    const auto* meta = song_format::meta_of(event.event, sty_format::smf::kMarker);
    if (meta == nullptr) continue;
    // With 45 markers, 40 keep their text and marker_count still reaches 45.
    if (markers.size() < kKeptMarkers) markers.emplace_back(event.event.tick, sty_format::text::decode_lossy(meta->data));
    ++marker_count;
  }
  for (std::size_t t = 0; t < 16; ++t) {
    track_names[t] = song.tracks[t].name();
    setups[t] = song.tracks[t].setup();
  }
}

}  // namespace style_editor::song
