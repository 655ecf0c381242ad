/*
 * Turns the transport's clicks and field edits into messages for the song player, and the song's
 * facts into the texts and numbers shown. Calls change SongState or the settings first, then pass
 * a message through send(), which drops it when the state has no control handle. The play button's
 * look and its click share one rule, and jumps all end in a Locate with a tick. Transposition
 * sends nothing here: it is kept in the settings and saved.
 */
#include "song-editor/transport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "song-editor/document.h"

namespace style_editor::song {

namespace {

namespace sp = song_engine::to_player;

constexpr std::size_t kMarkerButtons = 40;

void send(SongState& state, song_engine::ToPlayer message) {
  if (state.control) state.control->send(std::move(message));
}

}  // namespace

double file_tempo(const SongFacts& facts) { return 60'000'000.0 / double(facts.first_tempo); }

std::uint64_t loop_start_tick(SongState& state) {
  const SentLoop loop = player_loop(state);
  return loop ? loop->first : 0;
}

PlayButton play_button(const SongState& state) {
  // The take is tested before playing, because a take that waits for its count-in exists while the
  // song does not play yet, and a click must still stop it.
  if (state.take) return PlayButton{false, true, "■", "Стоп записи"};
  if (playing(state)) return PlayButton{false, true, "■", "Стоп"};
  return PlayButton{};
}

void to_start(SongState& state) { send(state, sp::Locate{loop_start_tick(state)}); }

void play_or_stop(SongState& state) {
  if (play_button(state).play) {
    send(state, sp::Play{});
  } else {
    send(state, sp::Stop{});
  }
}

std::string position_text(const SongFacts& facts, std::uint64_t tick) {
  const auto at = facts.bars.bar_beat(tick);
  return fmt::format("{:>3} : {}", at.bar + 1, at.beat + 1);
}

std::uint64_t bar_of(const SongFacts& facts, std::uint64_t tick) { return facts.bars.bar_beat(tick).bar + 1; }

void seek(SongState& state, std::uint64_t bar, bool dragging) {
  state.seek_bar = bar;
  if (!dragging) seek_done(state);
}

void seek_done(SongState& state) {
  // A drag that left no bar, or a second call after the first, ends here, so one drag gives at
  // most one Locate.
  if (!state.seek_bar || !state.song) return;
  const std::uint64_t bar = *std::exchange(state.seek_bar, std::nullopt);
  // Bar 0 is treated as bar 1, since 0 - 1 would wrap to a huge unsigned number. Bar 5 becomes
  // bar_tick(4).
  send(state, sp::Locate{state.song->bar_tick(bar == 0 ? 0 : bar - 1)});
}

double playback_tempo(SongState& state) {
  return state.song ? file_tempo(song_facts(state)) * state.tempo_factor : 0.0;
}

void set_playback_tempo(SongState& state, double bpm) {
  // A NaN would pass through std::clamp unchanged and reach the player as the factor.
  if (!state.song || !std::isfinite(bpm)) return;
  // With a 120 BPM file, 90 gives 0.75, while 6 gives 0.05 and is raised to 0.1. Zero and negative
  // tempos end at 0.1 too.
  state.tempo_factor = std::clamp(bpm / file_tempo(song_facts(state)), 0.1, 10.0);
  send(state, sp::TempoFactor{state.tempo_factor});
}

bool tempo_changed(const SongState& state) { return std::abs(state.tempo_factor - 1.0) > 1e-9; }

void reset_tempo(SongState& state) {
  state.tempo_factor = 1.0;
  send(state, sp::TempoFactor{1.0});
}

void keep_loop_order(SongState& state) {
  if (state.loop_from >= state.loop_to) state.loop_to = state.loop_from + 1;
}

void set_link_style(StyleEditor& editor, bool on) {
  editor.settings.song.link_style = on;
  send(editor.song, sp::StyleWithSong{std::uint8_t(on)});
  editor.save_settings();
}

bool can_lower_transpose(const SongSettings& settings) { return settings.transpose >= -11; }
bool can_raise_transpose(const SongSettings& settings) { return settings.transpose < 12; }

void step_transpose(StyleEditor& editor, int step) {
  // The sum is taken as int and clamped before the cast, so a large step cannot overflow the 8-bit
  // value.
  const auto next = std::int8_t(std::clamp(int(editor.settings.song.transpose) + step, -12, 12));
  // At a limit the value stays the same and the settings file is not written again.
  if (next == editor.settings.song.transpose) return;
  editor.settings.song.transpose = next;
  editor.save_settings();
}

// Steps by the negated value: from -7 the step is +7, which gives 0. At 0 already, nothing is
// saved.
void reset_transpose(StyleEditor& editor) { step_transpose(editor, -editor.settings.song.transpose); }

void set_follow_main_transpose(StyleEditor& editor, bool on) {
  if (editor.settings.song.follow_main_transpose == on) return;
  editor.settings.song.follow_main_transpose = on;
  editor.save_settings();
}

int total_transpose(const SongSettings& settings, int global) {
  return std::clamp(global + settings.transpose, -24, 24);
}

std::vector<MarkerButton> marker_buttons(const SongFacts& facts) {
  // The facts keep a limited number of markers; were that fewer than the buttons, the row would
  // come up short without notice.
  static_assert(SongFacts::kKeptMarkers >= kMarkerButtons);
  std::vector<MarkerButton> buttons;
  for (const auto& [tick, text] : facts.markers) {
    if (buttons.size() == kMarkerButtons) break;
    buttons.push_back(MarkerButton{fmt::format("{} ({})", text, bar_of(facts, tick)), tick});
  }
  return buttons;
}

void locate(SongState& state, std::uint64_t tick) { send(state, sp::Locate{tick}); }

}  // namespace style_editor::song
