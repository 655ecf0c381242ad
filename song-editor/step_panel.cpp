/*
 * Runs the step-entry panel: it starts and ends the song's step session, moves its cursor and
 * stores its settings. The cursor functions only compute a target tick; apply_cursor_request then
 * places it in the running session. The track and chord setters use the same route, asking for the
 * cursor's present tick so that a new run begins. The song session and the style's session share
 * one player, which is told through StepMode whether either is running.
 */
#include "song-editor/step_panel.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "editing/step_panel.h"
#include "song-editor/document.h"

namespace style_editor::song {

namespace {

namespace sp = song_engine::to_player;

constexpr std::uint32_t kPpqWithoutSong = 480;
constexpr const char* kSectionAsIs = "как есть";

std::uint64_t bar_start_of(const song_format::Song& song, std::uint64_t tick) {
  return song.bar_tick(song.bar_beat(tick).bar);
}

// The cursor where it stands, when a session runs.
void request_here(const SongState& state, std::optional<std::uint64_t>& request) {
  // Without a session the request keeps whatever it already held.
  if (state.step) request = state.step->recorder.cursor;
}

}  // namespace

std::uint64_t step_length(const song_format::Song* song, const stepui::StepConfig& config) {
  return stepui::step_length(config, song ? song->ppq : kPpqWithoutSong);
}

bool step_toggle_enabled(const SongState& state) { return !state.take && state.control.has_value(); }

void step_toggle_click(StyleEditor& editor) {
  SongState& state = editor.song;
  if (!step_toggle_enabled(state)) return;
  if (state.step) {
    state.step.reset();
  } else {
    // Only one session may run, so the style's ends first and the player is told 0 before the
    // closing send reports 1 for the new session.
    if (editor.style_step) {
      editor.style_step.reset();
      state.control->send(sp::StepMode{0});
    }
    if (!state.song) new_song(editor);
    // Read before Stop is sent, so the cursor comes from where the song was playing.
    const std::uint64_t position = state.control->status().position.load(std::memory_order_relaxed);
    // Checked again after new_song, so the cursor falls back to 0 if there is still no song.
    const std::uint64_t cursor = state.song ? bar_start_of(*state.song, position) : 0;
    stepui::StepSession session;
    session.recorder.cursor = cursor;
    // The mask keeps the track index within 0 to 15, whatever the settings hold.
    session.recorder.track = editor.settings.song.step.track & 15;
    session.anchor = cursor;
    state.step = std::move(session);
    editor.song_step_shown = true;
    if (playing(state)) state.control->send(sp::Stop{});
  }
  // Runs on both paths. After ending the song's session it still sends 1 if a style session is
  // running.
  state.control->send(sp::StepMode{std::uint8_t(state.step.has_value() || editor.style_step.has_value())});
}

// The bar is padded to three places so that the text keeps its width up to bar 999. In 4/4 at 480,
// tick 2020 gives "  2:1:100".
std::string cursor_text(const SongFacts& facts, std::uint64_t tick) {
  const auto at = facts.bars.bar_beat(tick);
  return fmt::format("{:>3}:{}:{:03}", at.bar + 1, at.beat + 1, at.tick);
}

std::string step_tick_text(const SongFacts* facts, std::uint64_t tick) {
  if (!facts) return {};
  const auto at = facts->bars.bar_beat(tick);
  return fmt::format("{}:{}:{:03}", at.bar + 1, at.beat + 1, at.tick);
}

// In 4/4 at 480, a cursor at 2020 goes to 1920, one at 1920 goes to 0, and 0 stays.
std::uint64_t cursor_bar_back(const SongFacts& facts, std::uint64_t cursor) {
  const auto at = facts.bars.bar_beat(cursor);
  if (at.beat != 0 || at.tick != 0) return facts.bars.bar_tick(at.bar);
  return facts.bars.bar_tick(at.bar == 0 ? 0 : at.bar - 1);
}

// A step longer than the way back stops at 0 instead of wrapping round.
std::uint64_t cursor_step_back(std::uint64_t cursor, std::uint64_t length) { return cursor > length ? cursor - length : 0; }

// If the sum would overflow, the cursor stays where it is.
std::uint64_t cursor_step_forward(std::uint64_t cursor, std::uint64_t length) {
  return length > std::numeric_limits<std::uint64_t>::max() - cursor ? cursor : cursor + length;
}

// From a bar start this still moves a whole bar on.
std::uint64_t cursor_next_bar(const SongFacts& facts, std::uint64_t cursor) {
  return facts.bars.bar_tick(facts.bars.bar_beat(cursor).bar + 1);
}

std::uint64_t cursor_at_song(const SongState& state) {
  if (!state.song || !state.control) return 0;
  return bar_start_of(*state.song, state.control->status().position.load(std::memory_order_relaxed));
}

void apply_cursor_request(SongState& state, std::optional<std::uint64_t> tick) {
  if (tick && state.step) state.step->place_cursor(*tick);
}

// Choosing the present track again returns early, so nothing is saved and the current run of steps
// goes on.
void set_step_track(StyleEditor& editor, std::uint8_t track, std::optional<std::uint64_t>& cursor_request) {
  stepui::StepConfig& config = editor.settings.song.step;
  if (config.track == track) return;
  config.track = track;
  editor.save_settings();
  request_here(editor.song, cursor_request);
}

// Saves in either case, but asks for a new run only if the track really changed.
void step_track_to_right_hand(StyleEditor& editor, std::optional<std::uint64_t>& cursor_request) {
  const std::uint8_t before = editor.settings.song.step.track;
  editor.settings.song.step.track = editor.settings.song.right;
  editor.save_settings();
  if (editor.settings.song.step.track != before) request_here(editor.song, cursor_request);
}

// The old value is not compared, so setting the same mode again also asks for a new run.
void set_step_chords(StyleEditor& editor, bool on, std::optional<std::uint64_t>& cursor_request) {
  editor.settings.song.step_chords = on;
  editor.save_settings();
  request_here(editor.song, cursor_request);
}

void set_step_section(StyleEditor& editor, const std::string& section) {
  editor.settings.song.step_section = section;
  editor.save_settings();
}

std::vector<std::string> step_section_choices(const StyleEditor& editor) {
  std::vector<std::string> choices{kSectionAsIs};
  for (auto& name : editor.chord_section_names()) choices.push_back(std::move(name));
  return choices;
}

// An empty setting stands for no section and is shown as the list's first entry.
std::string step_section_shown(const SongSettings& settings) {
  return settings.step_section.empty() ? kSectionAsIs : settings.step_section;
}

}  // namespace style_editor::song
