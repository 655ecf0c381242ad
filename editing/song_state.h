#pragma once
// The song document inside the style editor: the open song with its undo history, the per-track tables derived
// from it, the song player's handle and what the frame pump last sent it, the running take and step session, and
// the song views' starting state. GUI thread only.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cached.h"
#include "editing/bar_tracks.h"
#include "editing/history.h"
#include "editing/piano_roll.h"
#include "editing/quantize.h"
#include "editing/song_facts.h"
#include "editing/song_view_state.h"
#include "editing/stepui.h"
#include "editing/unsaved.h"
#include "song-engine/control.h"
#include "song-engine/messages.h"
#include "song-engine/step.h"
#include "song-format/song.h"

namespace style_editor::song {

using SongHistory = history::History<song_format::Song>;

// A recording in progress: started by the song's recording panel, collected and finished by the frame pump.
struct PendingTake {
  song_engine::Loop loop;                      // the loop the take records over
  std::optional<std::pair<std::uint64_t, std::uint64_t>> punch;  // punch-in and punch-out ticks
  std::vector<song_engine::RecMsg> messages;   // received so far, in arrival order
  std::vector<std::string> section_names;      // the style's sections when recording began
  bool replace = true;                         // Replace, else Overdub
  bool style_metronome = false;                // switch the style metronome on again afterwards
  std::chrono::steady_clock::time_point started{};  // when the record message went out
  std::optional<std::chrono::steady_clock::time_point> idle_since;  // the player was seen not recording since
};

// A note auditioned from the song roll whose note-off is due at the deadline.
struct Preview {
  std::uint8_t track = 0;
  std::uint8_t key = 0;
  std::chrono::steady_clock::time_point deadline;
};

// A loop as last sent to the player: none, or its start and end ticks.
using SentLoop = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

struct SongState {
  // Document and player.
  std::optional<song_format::Song> song;
  std::optional<SongHistory> history;
  std::uint64_t saved_seq = kNeverSaved;
  std::optional<std::filesystem::path> path;
  // Moves whenever the song is replaced outside its history (opened, new, saved in the other format): with the
  // history's seq it names what the song holds.
  std::uint64_t replaced = 0;
  std::optional<std::filesystem::path> pending_overwrite;
  // A new or opened song waiting for the question before this one's unsaved work is dropped.
  std::optional<Replacement> pending_replace;
  bool changed = false;  // edited since the player last received the song
  // The tracks' parts of the player's last copy, and the tracks whose events changed since they were built.
  song_engine::TrackParts player_parts;
  std::uint16_t stale_parts = 0xFFFF;
  std::optional<song_engine::SongControl> control;
  std::optional<PendingTake> take;
  std::optional<stepui::StepSession> step;

  // Derived by recount.
  std::array<std::uint64_t, 16> note_counts{};
  BarTracks bar_tracks;  // per bar, bit t: track t sounds in it
  // What the last recount counted: the tracks' events and what their bars depend on.
  struct Counted {
    std::uint64_t bars = 0;
    std::uint64_t end = 0;
    std::uint16_t ppq = 0;
    std::vector<song_format::TimeSignature> signatures;
    std::array<std::vector<song_format::SongEvent>, 16> events;
  };
  std::optional<Counted> counted;
  // What the views read of the song every frame, as of its last revision asked for (song_facts).
  common::Cached<SongRevision, std::shared_ptr<const SongFacts>> facts;

  // What the player follows, and what the pump last sent it.
  std::uint16_t mutes = 0;
  std::uint16_t solos = 0;
  std::optional<std::uint16_t> sent_mutes;
  std::optional<std::pair<std::int8_t, std::uint16_t>> sent_song_transpose;  // transpose, drum mask
  std::optional<SentLoop> sent_loop;  // none: never sent
  bool loop_on = false;
  std::uint64_t loop_from = 0;  // bars from 1
  std::uint64_t loop_to = 0;
  double tempo_factor = 0.0;
  std::optional<Preview> preview;

  // The song views' starting state.
  piano::PianoRoll roll{40.0f, 9.0f, 520.0f};
  quantize::Quantize quantize;
  quantize::VelocityLevel velocity;
  std::uint8_t track = 0;
  std::uint64_t view_gen = 0;
  std::optional<std::uint64_t> seek_bar;  // bar from 1 picked on the position slider, not yet located

  // Piano roll: scroll with the playhead, and the notes copied from it (they survive other songs) with the
  // resolution of the song they came from.
  bool follow = true;
  std::vector<sty_format::edit::Note> clipboard;
  std::uint16_t clipboard_ppq = 480;
  // Drawn in the last frame: the roll (its shortcuts apply) and the chord strip under the pointer (Delete is its).
  bool roll_shown = false;
  bool strip_hovered = false;

  // Event list: the selected event, the kinds shown, and the kind of event its new-event row adds.
  std::optional<songedit::EventId> event_sel;
  bool ev_show_notes = false;
  bool ev_show_cc = true;
  bool ev_show_bend = true;
  bool ev_show_program = true;
  bool ev_show_aftertouch = true;
  std::uint8_t ev_new_kind = 0xB0;
  std::uint8_t ev_new_cc = 1;
  // The list's rows as last built, kept while what they are built from stays.
  common::Cached<songedit::EventListKey, songedit::EventListFrame> event_rows;

  // Bar operations: the bars (from 1) and tracks they work on, a drag on a bar strip of the tracks table (its row
  // and anchor bar from 0), the bar buffer and how it is pasted, and the transform amounts.
  std::pair<std::uint64_t, std::uint64_t> bar_range{1, 1};
  std::optional<std::pair<std::uint8_t, std::uint64_t>> bar_drag;
  std::optional<songedit::BarClip> bar_clip;
  std::uint16_t op_tracks = 0xFFFF;
  bool op_global = true;  // insert and delete move the song-wide events too
  std::uint64_t paste_bar = 1;
  std::uint32_t paste_times = 1;
  songedit::PasteMode paste_mode = songedit::PasteMode::Replace;
  std::optional<std::uint8_t> paste_into;  // a one-track buffer goes to this track instead of its own
  std::int32_t bar_semitones = 0;
  std::uint32_t bar_vel_scale = 100;  // per cent
  std::int32_t bar_vel_add = 0;

  // Chord track.
  std::optional<chordtrack::Sel> chord_sel;
  std::optional<chordtrack::Drag> chord_drag;
  std::string new_section = "Main A";
  song_format::chords::ChordMark new_chord{0, 0, 0};  // C major
  float chord_zoom = 90.0f;  // pixels per bar of the chord strip
  std::string voice_filter;  // the search text the tracks table's voice pickers share
  // The chord track's marks as last read, and the loaded style's section names they were read with.
  common::Cached<std::pair<SongRevision, std::vector<std::string>>, std::shared_ptr<const song_format::chords::StyleMarks>>
      chord_marks;

  // Recomputes note_counts and bar_tracks; the number of bars. Only the tracks whose events changed since the last
  // recount are counted again (the bar tables all of them when the song's bars, end or time signatures changed);
  // those tracks' parts of the player's copy go stale.
  std::uint64_t recount();

  // The player's copy of the song (recounted first): the stale tracks' parts built again, the others shared with the
  // last copy. Needs a song.
  song_engine::SongData player_copy();

  // Sends the pending note-off of an auditioned note (dropped without a player); it stays pending while the
  // player's ring refuses it, so that no note is left sounding. True when none is left. Its time has come, or
  // another note is to sound, or its track is to be routed anew.
  bool release_preview();

  // Writes a finished step into the song as "пошаговая запись"; the steps of one run fold into one undo step.
  void step_edit(const song_engine::step::StepEdit& edit);
  // Runs a change of the song as one step-entry undo step (the fold of step_edit); the player's copy goes stale
  // and the tables are recounted in any case.
  template <typename Change>
  void step_change(Change&& change);

  // Reads and parses a song file and makes it the document; sends it to the player when one is attached. The
  // message "Песня {} открыта: ..." or, changing nothing, "Песня {} не открылась: {}"; true when it opened. A file
  // cut short opens as far as it reads, says so, and counts as not saved.
  bool open(const std::filesystem::path& file, std::vector<std::string>& messages);

  // Makes `next` the open song, as new and open both do: the player (when attached) stops and gets it from its
  // start (a Load its full ring refused leaves the copy stale for the pump); the history, the roll's selection and
  // scroll, the event list's selection, a chord strip drag, mutes, solos, the loop's start, the pending questions and
  // the step cursor start over; the tables are recounted. The caller sets the path and what else differs.
  void install(song_format::Song next);
};

// The bars of a song: the bar of its end tick, plus one unless the end stands on a bar start past bar 1. Arithmetic
// over the time signatures, whatever the number of bars.
std::uint64_t bar_count(const song_format::Song& song);
// The same of a song laid out in those bars and ending at that tick.
std::uint64_t bar_count(const song_format::BarMap& bars, std::uint64_t end_tick);

// What the open song holds now.
SongRevision song_revision(const SongState& state);
// The facts of the open song (of an empty one without a song), derived again only when its revision changed. The
// shared form stays as it is while the song changes.
const std::shared_ptr<const SongFacts>& shared_song_facts(SongState& state);
inline const SongFacts& song_facts(SongState& state) { return *shared_song_facts(state); }

// The loop the player is to wrap at. While a take is open it is the take's own, as the loop was at ● Запись, whatever
// the loop's controls or the song's bar lines do meanwhile, so that the take and the player agree on where the passes
// wrap; otherwise the controls' (Цикл on, A before B) at the starts of those bars, none without a song.
SentLoop player_loop(SongState& state);

template <typename Change>
void SongState::step_change(Change&& change) {
  if (!song || !step) return;
  if (!history) history.emplace();
  step->edit(*history, *song, std::forward<Change>(change));
  changed = true;
  recount();
}

// The track the editors edit: the chosen one, within the song's 16.
inline std::uint8_t edited_track(const SongState& state) { return std::min<std::uint8_t>(state.track, 15); }

}  // namespace style_editor::song
