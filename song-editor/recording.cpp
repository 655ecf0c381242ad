/*
 * Starts and stops recording takes and words their status. Starting gathers the take's punch, loop
 * and style sections into a local value, prepares the player through its message queue, and stores
 * that value in the song state only once the record message is queued. From then on the stored
 * take is what marks recording as running: it turns the button into a stop and disables undo and
 * redo. Stopping merely sends a message and leaves the take in place.
 */
#include "song-editor/recording.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "song-editor/document.h"
#include "song-engine/song_data.h"
#include "style-editor/player_messages.h"

namespace style_editor::song {

namespace {

namespace sp = song_engine::to_player;

// One bit per track from bit 0: 0x05 arms tracks 1 and 3, 0xFF00 arms tracks 9 to 16.
constexpr std::uint16_t kDefaultArmed = 0xFF05;
constexpr std::uint64_t kBarsWithoutSong = 64;

// The start tick of a bar counted from 1 (bar 0 counts as 1).
std::uint64_t bar_start(const song_format::Song& song, std::uint64_t bar) {
  // Bars are counted from 1 here but from 0 in bar_tick, so bar 5 asks for bar_tick(4); the clamp
  // keeps bar 0 from wrapping below zero.
  return song.bar_tick(std::max<std::uint64_t>(bar, 1) - 1);
}

// Both step sessions end, the song's first; each end tells the player whether a session still runs.
void end_step_sessions(StyleEditor& editor) {
  // With both sessions running, the first message carries 1 because the style's session is still
  // there, and the second carries 0.
  SongState& state = editor.song;
  if (state.step) {
    state.step.reset();
    state.control->send(sp::StepMode{std::uint8_t(editor.style_step.has_value())});
  }
  if (editor.style_step) {
    editor.style_step.reset();
    state.control->send(sp::StepMode{std::uint8_t(state.step.has_value())});
  }
}

std::string labelled(const char* keys, std::optional<std::string_view> label) {
  return label ? fmt::format("{}: {}", keys, *label) : std::string(keys);
}

}  // namespace

RecordButton record_button(const SongState& state) {
  if (state.take) return RecordButton{state.control.has_value(), true, "■ Стоп записи"};
  return RecordButton{state.control.has_value(), false, "● Запись"};
}

void record_click(StyleEditor& editor) {
  SongState& state = editor.song;
  if (!state.control) return;
  if (state.take)
    state.control->send(sp::RecordStop{});
  else
    start_take(editor);
}

void start_take(StyleEditor& editor) {
  SongState& state = editor.song;
  SongSettings& settings = editor.settings.song;
  if (state.take || !state.control) return;
  // 1-3.
  if (!state.song) new_song(editor);
  end_step_sessions(editor);
  // Checked after the new song and the end of the step sessions, so both stay in effect even when
  // no track is armed and the start is given up.
  if (settings.armed == 0) {
    editor.messages.push_back("Запись: не выбрано ни одной дорожки (кнопки R)");
    return;
  }
  if (!state.song) return;
  const song_format::Song& song = *state.song;
  // 4-6.
  PendingTake take;
  // The out bar is exclusive: in 5 and out 9 cover bars 5 to 8, up to the tick where bar 9 starts.
  // An empty or reversed range records without a punch.
  if (settings.punch && settings.punch_in < settings.punch_out)
    take.punch = std::pair{bar_start(song, settings.punch_in), bar_start(song, settings.punch_out)};
  if (const SentLoop loop = player_loop(state)) take.loop = {true, loop->first, loop->second};
  if (const style_engine::StyleData* style = editor.loaded_style())
    for (const auto& pattern : style->patterns) take.section_names.push_back(pattern.name);
  take.replace = settings.replace;
  take.style_metronome = editor.settings.metronome.on;
  // 7-8.
  if (editor.style_control) editor.style_control->send(style_engine::to_player::Metronome{0, 0, 0, 0, 0});
  song_engine::SongControl& control = *state.control;
  // Sent even when the start fails later; only the style metronome is switched back on then.
  control.send(convert::song_metronome(settings));
  // 9.
  if (state.changed && control.update(state.player_copy())) state.changed = false;
  const std::uint8_t count_in = std::min<std::uint8_t>(settings.count_in, 2);
  // A stopped player is placed for the punch. With a count-in it starts right at the in bar;
  // without one it starts a bar earlier as a run-up, so in bar 5 locates bar 4, while in bar 1
  // stays at bar 1. A playing song is not moved.
  if (take.punch && !playing(state)) {
    const std::uint64_t in_bar = std::max<std::uint64_t>(settings.punch_in, 1);
    control.send(sp::Locate{count_in > 0 ? take.punch->first : bar_start(song, in_bar - (in_bar > 1 ? 1 : 0))});
  }
  // A value of 256 or more means at least one of tracks 9 to 16 is armed, the tracks that take the
  // style.
  const bool accompaniment = settings.armed >= 256 && editor.loaded_style() != nullptr;
  if (accompaniment) control.send(sp::StyleWithSong{1});
  const auto record = [&](auto message) {
    // Without a punch both ticks are sent as 0.
    std::tie(message.punch_in, message.punch_out) = take.punch.value_or(std::pair<std::uint64_t, std::uint64_t>{});
    message.armed = settings.armed;
    message.replace = std::uint8_t(settings.replace);
    message.right_track = std::uint8_t(settings.right & 0x0F);
    message.left_track = std::uint8_t(settings.left & 0x0F);
    message.count_in_bars = count_in;
    return control.send(message);
  };
  const bool queued = take.punch ? record(sp::RecordPunch{}) : record(sp::RecordWhole{});
  if (!queued) {
    if (take.style_metronome && editor.style_control)
      editor.style_control->send(convert::style_metronome(editor.settings.metronome));
    editor.messages.push_back("Запись не началась: очередь плеера песни переполнена");
    return;
  }
  take.started = editor.clock();
  // Stored last, so a refused record message leaves no take behind to block the file row and undo.
  state.take = std::move(take);
  if (accompaniment && !settings.link_style) {
    settings.link_style = true;
    editor.save_settings();
  }
}

std::optional<std::string> record_status(const SongState& state) {
  if (!state.take) return std::nullopt;
  std::uint32_t count_in = 0, pass = 0;
  if (state.control) {
    count_in = state.control->status().count_in_beats.load(std::memory_order_relaxed);
    pass = state.control->status().pass.load(std::memory_order_relaxed);
  }
  if (count_in > 0) return fmt::format("отсчёт: {}", count_in);
  // The player's pass counts from 0, so pass 0 reads as 1; widening before the addition keeps the
  // largest 32-bit value from wrapping to 0.
  if (state.take->loop.active()) return fmt::format("● запись · проход {}", std::uint64_t(pass) + 1);
  return std::string("● запись");
}

std::uint64_t punch_bars(SongState& state) { return state.song ? song_facts(state).bar_count : kBarsWithoutSong; }

void keep_punch_order(SongSettings& settings) {
  // In 8 with out 8 gives out 9, so the range always spans at least one bar.
  if (settings.punch_in >= settings.punch_out) settings.punch_out = settings.punch_in + 1;
}

void default_arming(SongSettings& settings) {
  settings.armed = kDefaultArmed;
  // The hands' tracks count from 0: 0 and 2 are the tracks shown as 1 and 3, both armed by the
  // mask above.
  settings.right = 0;
  settings.left = 2;
}

void recording_settings_changed(StyleEditor& editor) {
  if (editor.song.control) editor.song.control->send(convert::song_metronome(editor.settings.song));
  editor.save_settings();
}

bool can_undo(const SongState& state) { return !state.take && state.history && state.history->can_undo(); }
bool can_redo(const SongState& state) { return !state.take && state.history && state.history->can_redo(); }

std::string undo_tooltip(const SongState& state) {
  return labelled("Ctrl+Z", state.history ? state.history->undo_label() : std::nullopt);
}

std::string redo_tooltip(const SongState& state) {
  return labelled("Ctrl+Y", state.history ? state.history->redo_label() : std::nullopt);
}

}  // namespace style_editor::song
