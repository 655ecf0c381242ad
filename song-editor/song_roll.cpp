/*
 * Prepares what the song's piano roll draws and carries out what the user does in it. Once per
 * frame roll_frame gathers notes, bar lines, snap step and player position from the song state.
 * Shortcuts and buttons work on the selection and clipboard kept in that state, and the functions
 * that change notes do so through write_track_notes or song_level_velocity. Audition is separate:
 * it sends notes to the player and remembers the one still sounding in state.preview.
 */
#include "song-editor/song_roll.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "song-editor/document.h"
#include "song-editor/song_position.h"
#include "song-editor/song_quantize.h"
#include "song-format/ops.h"

namespace style_editor::song {

namespace {

using sty_format::edit::Note;
namespace sp = song_engine::to_player;

// The roll is handed at most this many bar starts; a song whose bar length changes later than that draws the bars
// after it every last length.
constexpr std::size_t kMostBarStarts = 1 << 16;

// At 480 ticks per quarter, 3/4 gives 480 * 4 * 3 / 4 = 1440, and 6/8 gives 1440 too. The result
// is at least 1 because roll_bars divides by it and steps its loop with it; a denominator of 0
// counts as 1.
std::uint64_t bar_length(std::uint32_t ppq, const song_format::TimeSignature& signature) {
  return std::max<std::uint64_t>(1, std::uint64_t(ppq) * 4 * signature.numerator / std::max<std::uint8_t>(signature.denominator, 1));
}


}  // namespace

// Needs at least one signature, since front and back are read unchecked. With 4/4 at tick 0 and
// 3/4 at 3840, at 480 per quarter, the starts are 0, 1920 and 3840, and ticks_per_bar is 1440.
RollBars roll_bars(const SongFacts& facts) {
  const auto& signatures = facts.signatures;
  const std::uint64_t first = bar_length(facts.ppq, signatures.front());
  // Compares lengths, not signatures: a change from 3/4 to 6/8 on a bar start is still uniform. A
  // signature off the first length's grid is not, even when its bars are as long.
  const bool uniform = std::all_of(signatures.begin(), signatures.end(), [&](const song_format::TimeSignature& s) {
    return bar_length(facts.ppq, s) == first && s.tick % first == 0;
  });
  RollBars bars{{}, bar_length(facts.ppq, signatures.back())};
  if (uniform) return bars;
  // Each signature starts a bar; a partly filled bar before it counts whole.
  for (std::size_t i = 0; i + 1 < signatures.size() && bars.starts.size() < kMostBarStarts; ++i) {
    const std::uint64_t length = bar_length(facts.ppq, signatures[i]);
    for (std::uint64_t tick = signatures[i].tick; tick < signatures[i + 1].tick && bars.starts.size() < kMostBarStarts; tick += length)
      bars.starts.push_back(tick);
  }
  // The last signature's own start closes the list, and the bars of ticks_per_bar continue from
  // there.
  if (bars.starts.size() < kMostBarStarts) bars.starts.push_back(signatures.back().tick);
  return bars;
}

RollFrame roll_frame(SongState& state) {
  RollFrame frame;
  if (!state.song) return frame;
  const SongFacts& facts = song_facts(state);
  frame.notes = track_notes(state);
  frame.bars = facts.bar_count;
  frame.bar_lines = roll_bars(facts);
  // bar_tick counts bars from 0, so a song of 5 bars gives bar_tick(9), which leaves four bars of
  // room after its last one.
  frame.length = facts.bars.bar_tick(frame.bars + 4);
  frame.snap = quantize::step(state.quantize.grid, state.song->ppq);
  frame.playing = song_playing(state);
  frame.position = song_position(state);
  return frame;
}

// The order matters when several keys arrive in one frame: copy runs before delete, so Ctrl+C with
// Delete still fills the clipboard, and paste comes last.
void song_roll_keys(SongState& state, platform::FrameInput& input, std::vector<std::string>& messages) {
  using platform::Key;
  if (!state.song || state.take || input.text_focus) return;
  if (platform::take_shortcut(input, Key::A, false)) select_all_notes(state);
  if (platform::take_shortcut(input, Key::C, false)) copy_selected_notes(state);
  bool remove = false;
  // Each plain Delete press is consumed, but the notes are removed once, after the loop.
  for (auto& press : input.presses)
    if (!press.consumed && press.key == Key::Delete && press.plain()) press.consumed = remove = true;
  if (remove) song_delete_selected(state);
  if (platform::take_shortcut(input, Key::V, false)) song_paste_notes(state, messages);
}

RollButtons roll_buttons(const SongState& state, const RollFrame& frame) {
  const bool free = !state.take;
  const bool selection = !state.roll.selection.empty();
  // The values are positional and must follow the field order of RollButtons. Copy alone ignores a
  // running take, as it changes no notes.
  return {free, selection && free, selection, !state.clipboard.empty() && free, !frame.notes.empty() && free};
}

void select_all_notes(SongState& state) { state.roll.selection = piano::ids(track_notes(state)); }

void copy_selected_notes(SongState& state) {
  state.clipboard = quantize::split_scope(track_notes(state), &state.roll.selection).inside;
  // The clipboard's ticks mean nothing without their resolution, which song_paste_notes needs to
  // rescale them for another song.
  if (state.song) state.clipboard_ppq = state.song->ppq;
}

void song_delete_selected(SongState& state) {
  if (state.roll.selection.empty()) return;
  // The remaining notes must be taken before the selection is cleared, because the split depends
  // on it.
  std::vector<Note> kept = quantize::split_scope(track_notes(state), &state.roll.selection).outside;
  state.roll.selection.clear();
  write_track_notes(state, "удалить ноты", std::move(kept));
}

// Keeps the notes' distance from the start of the bar of the earliest one. In 4/4 at 480, an
// earliest note at 2020 lies 100 ticks after bar start 1920; with the player in the bar at 3840 it
// lands on 3940. Existing notes stay.
void song_paste_notes(SongState& state, std::vector<std::string>& messages) {
  if (state.clipboard.empty() || !state.song) return;
  const song_format::Song& song = *state.song;
  // Notes copied from a song of another resolution land in this one's.
  const std::vector<Note> clipboard = song_format::ops::rescaled(state.clipboard, state.clipboard_ppq, song.ppq);
  const std::uint64_t target = song.bar_tick(song.bar_beat(song_position(state)).bar);
  const auto earliest = std::min_element(clipboard.begin(), clipboard.end(),
                                         [](const Note& a, const Note& b) { return a.tick < b.tick; });
  // The source bar is found with this song's metre, on the rescaled ticks. It starts no later than
  // the earliest note, so the unsigned subtraction in the loop cannot wrap.
  const std::uint64_t source = song.bar_tick(song.bar_beat(earliest->tick).bar);
  const std::uint8_t track = edited_track(state);
  std::vector<Note> notes = track_notes(state);
  std::vector<Note> pasted;
  for (Note note : clipboard) {
    note.tick = target + (note.tick - source);
    note.channel = track;
    pasted.push_back(note);
  }
  notes.insert(notes.end(), pasted.begin(), pasted.end());
  state.roll.selection = piano::ids(pasted);
  write_track_notes(state, "вставить ноты", std::move(notes));
  messages.push_back(fmt::format("Вставлено нот: {} — с такта {}", pasted.size(), state.song->bar_beat(target).bar + 1));
}

void level_from_roll(SongState& state, std::vector<std::string>& messages) {
  song_level_velocity(state, !state.roll.selection.empty(), messages);
}

// The target is either a fixed Value, shown as its number, or anything else, shown as the average.
std::string level_tooltip(const SongState& state) {
  const auto* value = std::get_if<quantize::VelocityLevel::Value>(&state.velocity.target);
  return fmt::format("{} нот: velocity {}, сила {:.0f} % (настройки — в «Квантизация и velocity»)",
                     state.roll.selection.empty() ? "Всех" : "Выделенных",
                     value ? fmt::format("к {}", int(value->velocity)) : std::string("к среднему"),
                     state.velocity.strength * 100);
}

// Turns the visible tick range into pixels, then divides by the roll's length in quarters. Showing
// 3840 ticks at 480 per quarter and 100 px each is 800 px; a length of 19200 ticks is 40 quarters,
// giving 20 px.
std::optional<float> whole_song_zoom(const piano::PianoRoll& roll, std::uint64_t length, std::uint32_t ppq) {
  if (ppq == 0) return std::nullopt;
  const double width = (roll.visible.second - roll.visible.first) / ppq * roll.px_per_quarter;
  const double quarters = double(length) / ppq;
  // Written as a negated comparison so that a NaN is refused as well.
  if (!(width > 0) || !(quarters > 0)) return std::nullopt;
  return float(std::clamp(width / quarters, 4.0, 480.0));
}

// The comparison keeps the unsigned subtraction from wrapping in the first quarter. With 480 per
// quarter, position 1920 gives 1440.
double position_scroll(std::uint64_t position, std::uint32_t ppq) { return position < ppq ? 0.0 : double(position - ppq); }

HeightToggle height_toggle(float height, float screen_height) {
  const float limit = screen_height * 0.8f;
  // On a screen 1000 high the limit is 800: a height of 700 offers to expand to 800, while 800
  // itself offers to collapse. The margin of 1 keeps a height just short of the limit from
  // counting as not expanded.
  if (height < limit - 1.0f) return {"развернуть", limit};
  return {"свернуть", 520.0f};
}

void apply_roll_edit(SongState& state, std::string_view label, std::vector<Note> notes, std::vector<std::string>& messages) {
  if (!state.song) return;
  if (state.take) {
    messages.push_back("Во время записи ноты не правятся");
    return;
  }
  write_track_notes(state, label, std::move(notes));
}

void song_audition(SongState& state, std::chrono::steady_clock::time_point now) {
  // The request is tested first, so release_preview runs only when a note is waiting. If it
  // reports false, the request stays in place for a later call.
  if (!state.roll.audition || !state.release_preview()) return;
  // Taken out before the player is looked up, so without a player the request is dropped rather
  // than kept.
  const auto [key, velocity] = *std::exchange(state.roll.audition, std::nullopt);
  if (!state.control) return;
  const std::uint8_t track = edited_track(state);
  // In MIDI a note-on with velocity 0 means note-off, hence the lower bound of 1. A preview is
  // recorded only if the send succeeded, so no note-off falls due for a note that never started.
  if (state.control->send(sp::Send{track, 0x90, std::uint8_t(key & 0x7F), std::clamp<std::uint8_t>(velocity, 1, 127)}))
    state.preview = Preview{track, key, now + kAuditionLength};
}

}  // namespace style_editor::song
