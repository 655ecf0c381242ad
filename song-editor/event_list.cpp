/*
 * Builds the table of one song track, with notes and channel events mixed in tick order, and
 * applies what is done in its rows. event_list_frame collects the rows the filters let through,
 * event_list_rows caches them under a key, and apply_row_action turns a row's request into an edit
 * or a move of the view. Note actions depend on the frame: their index points into its note list,
 * and that whole list is written back, so an action needs the frame its row came from. Events are
 * found in the song itself by home and sequence number.
 */
#include "song-editor/event_list.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "editing/note_name.h"
#include "song-editor/document.h"
#include "song-editor/song_position.h"
#include "song-editor/song_quantize.h"
#include "song-format/ops.h"

namespace style_editor::songedit {

std::string cc_name(std::uint8_t controller) {
  switch (controller) {
    case 0: return "Bank MSB";
    case 1: return "Modulation";
    case 2: return "Breath";
    case 4: return "Foot";
    case 5: return "Portamento time";
    case 6: return "Data Entry";
    case 7: return "Volume";
    case 10: return "Pan";
    case 11: return "Expression";
    case 32: return "Bank LSB";
    case 64: return "Sustain";
    case 65: return "Portamento";
    case 66: return "Sostenuto";
    case 67: return "Soft";
    case 71: return "Resonance";
    case 72: return "Release";
    case 73: return "Attack";
    case 74: return "Cutoff";
    case 84: return "Portamento ctrl";
    case 91: return "Reverb";
    case 93: return "Chorus";
    case 94: return "Variation";
    case 98: return "NRPN LSB";
    case 99: return "NRPN MSB";
    case 100: return "RPN LSB";
    case 101: return "RPN MSB";
    case 120: return "All Sound Off";
    case 121: return "Reset All Ctrl";
    case 123: return "All Notes Off";
    default: return {};
  }
}

}  // namespace style_editor::songedit

namespace style_editor::song {

namespace {

using namespace songedit;
namespace sp = song_engine::to_player;

// The mask drops the channel nibble. Note statuses end in the default, as notes enter the table
// from the track's note list instead.
bool shown(const SongState& state, std::uint8_t status) {
  switch (status & 0xF0) {
    case 0xA0:
    case 0xD0: return state.ev_show_aftertouch;
    case 0xB0: return state.ev_show_cc;
    case 0xC0: return state.ev_show_program;
    case 0xE0: return state.ev_show_bend;
    default: return false;
  }
}

std::uint64_t tick_of(const Row& row) {
  return std::visit([](const auto& r) {
    if constexpr (std::is_same_v<std::decay_t<decltype(r)>, NoteRow>) return r.note.tick;
    else return r.tick;
  }, row);
}

// Leaves one quarter note of room before the tick: at 480 ticks per quarter 1920 gives 1440, while
// 300 gives 0, since the unsigned subtraction would wrap.
std::uint64_t scroll_before(const SongState& state, std::uint64_t tick) {
  const std::uint64_t ppq = state.song ? state.song->ppq : 480;
  return tick > ppq ? tick - ppq : 0;
}

}  // namespace

EventListFrame event_list_frame(const SongState& state) {
  EventListFrame frame;
  frame.track = std::min<std::uint8_t>(state.track, 15);
  if (!state.song) return frame;
  const song_format::Song& song = *state.song;
  // The notes are read even when their rows are hidden, and the frame keeps them all in this
  // order, because NoteRow's index refers to it.
  frame.notes = song.tracks[frame.track].notes(song.end_tick());
  if (state.ev_show_notes)
    for (std::size_t i = 0; i < frame.notes.size(); ++i) frame.rows.push_back(NoteRow{i, frame.notes[i]});
  for (const auto& e : song.channel_events_ids(frame.track))
    if (shown(state, e.status)) frame.rows.push_back(EventRow{e.status, e.data1, e.data2, e.tick, {e.home, e.seq}});
  // Stability matters at equal ticks: notes were pushed first, so they stay ahead of events there.
  std::stable_sort(frame.rows.begin(), frame.rows.end(), [](const Row& a, const Row& b) { return tick_of(a) < tick_of(b); });
  return frame;
}

const EventListFrame& event_list_rows(SongState& state) {
  // Whatever changes the rows has to be in this key, or old rows would be shown. Each filter takes
  // one bit: notes and bend alone give 1 + 4 = 5.
  const EventListKey key{song_revision(state), std::min<std::uint8_t>(state.track, 15),
                         std::uint8_t(state.ev_show_notes | state.ev_show_cc << 1 | state.ev_show_bend << 2 |
                                      state.ev_show_program << 3 | state.ev_show_aftertouch << 4)};
  return state.event_rows.get(key, [&] { return event_list_frame(state); });
}

// Bar and beat count from zero inside and from one in the text; tick 0 reads 1:1:000, with the bar
// padded to three places so that rows line up.
std::string event_position_text(const SongFacts& facts, std::uint64_t tick) {
  const auto at = facts.bars.bar_beat(tick);
  return fmt::format("{:>3}:{}:{:03}", at.bar + 1, at.beat + 1, at.tick);
}

std::string add_button_text(SongState& state) {
  std::string position = state.song ? event_position_text(song_facts(state), song_position(state)) : std::string();
  // Removes the padding meant for the table column; an empty text stays empty.
  position.erase(0, position.find_first_not_of(' '));
  return fmt::format("Добавить в {}", position);
}

std::string event_type_name(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0xA0: return "Poly AT";
    case 0xB0: return "CC";
    case 0xC0: return "Program";
    case 0xD0: return "Aftertouch";
    case 0xE0: return "Pitch Bend";
    default: return {};
  }
}

std::string note_key_label(std::uint8_t key) { return fmt::format("{} ({})", note_name(key), key); }

// Computed as int so that key 0 with step -1 is refused instead of wrapping to 255. A zero step
// also gives none.
std::optional<std::uint8_t> stepped_key(std::uint8_t key, int step) {
  const int next = int(key) + step;
  if (next < 0 || next > 127 || step == 0) return std::nullopt;
  return std::uint8_t(next);
}

std::string cc_label(std::uint8_t status, std::uint8_t controller) {
  return cc_name(controller) + (song_format::ops::is_setup_event(status, controller) ? " ·звук" : "");
}

// The second data byte holds the upper seven bits: 0 and 64 give 64 * 128 - 8192 = 0, the centre.
// The range is -8192 to 8191.
int bend_value(std::uint8_t data1, std::uint8_t data2) { return int(data2 & 0x7F) * 128 + int(data1 & 0x7F) - 8192; }

// The inverse of bend_value: 100 becomes 8292, stored as 100 and 64. Values outside the range are
// held at its ends, so 8192 gives 127 and 127.
std::pair<std::uint8_t, std::uint8_t> bend_data(int value) {
  const int v = std::clamp(value + 8192, 0, 16383);
  return {std::uint8_t(v % 128), std::uint8_t(v / 128)};
}

// The missing id is what makes apply_row_action add the event instead of rewriting one. A bend
// starts at 64 in its upper byte, which is the centre; other kinds start at 0.
EditEvent new_event(const SongState& state) {
  const std::uint8_t kind = state.ev_new_kind;
  return EditEvent{kind, kind == 0xB0 ? state.ev_new_cc : std::uint8_t(0), kind == 0xE0 ? std::uint8_t(64) : std::uint8_t(0),
                   std::nullopt, song_position(state), "новое событие"};
}

void apply_row_action(SongState& state, const EventListFrame& frame, const RowAction& action) {
  if (!state.song) return;
  const std::uint8_t t = frame.track;
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, EditNote>) {
          // An index past the frame's notes is ignored; the return leaves only the visitor.
          if (a.index >= frame.notes.size()) return;
          std::vector<sty_format::edit::Note> notes = frame.notes;
          notes[a.index] = a.note;
          write_track_notes(state, a.label, std::move(notes), fmt::format("list note {} {} {}", t, a.index, a.label));
        } else if constexpr (std::is_same_v<A, DeleteNote>) {
          if (a.index >= frame.notes.size()) return;
          std::vector<sty_format::edit::Note> notes = frame.notes;
          notes.erase(notes.begin() + std::ptrdiff_t(a.index));
          write_track_notes(state, "удалить ноту", std::move(notes));
        } else if constexpr (std::is_same_v<A, EditEvent>) {
          if (a.id) {
            // The key names the track, the event and the label, so repeated changes of one value
            // fold into one undo step, while another event begins its own.
            edit_merge(state, a.label, fmt::format("list ev {} ({}, {}) {}", t, a.id->home, a.id->seq, a.label),
                       [&](song_format::Song& song) {
                         song.set_channel_event(t, a.id->home, a.id->seq, a.tick, a.status, a.data1, a.data2);
                       });
            return;
          }
          // The new event's id is not known in advance, so the ids are gathered before the edit
          // and the first one not among them afterwards is selected.
          std::set<EventId> before;
          for (const auto& e : state.song->channel_events_ids(t)) before.insert({e.home, e.seq});
          const song_format::ChannelMessage message{a.tick, a.status, a.data1, a.data2};
          edit(state, a.label, [&](song_format::Song& song) { song.add_channel_events(t, std::span(&message, 1)); });
          for (const auto& e : state.song->channel_events_ids(t))
            if (!before.contains({e.home, e.seq})) {
              state.event_sel = EventId{e.home, e.seq};
              break;
            }
        } else if constexpr (std::is_same_v<A, DeleteEvent>) {
          edit(state, "удалить событие", [&](song_format::Song& song) {
            // The status test limits the removal to channel messages other than notes, which
            // DeleteNote handles through the note list.
            std::erase_if(song.tracks[t].events, [&](const song_format::SongEvent& e) {
              const auto* message = e.event.channel();
              return message != nullptr && message->status >= 0xA0 && e.home == a.id.home && e.seq == a.id.seq;
            });
          });
        } else if constexpr (std::is_same_v<A, LocateEvent>) {
          state.event_sel = a.id;
          state.roll.scroll_to = double(scroll_before(state, a.tick));
          // The player is moved only while it stands still, so a click during playback selects and
          // scrolls without making the music jump.
          if (state.control && !song_playing(state)) state.control->send(sp::Locate{a.tick});
        } else if constexpr (std::is_same_v<A, ShowInRoll>) {
          // Replaces the whole selection by this one note, identified by tick, key and channel.
          state.roll.selection = {piano::NoteId{a.tick, a.key, a.channel}};
          state.roll.scroll_to = double(scroll_before(state, a.tick));
        }
      },
      action);
}

}  // namespace style_editor::song
