// Edits of a track's notes and setup, and sequence numbers for events placed ahead of notes.

#include <algorithm>

#include "song-format/by_tick.h"
#include "song-format/event_kinds.h"
#include "song-format/song.h"

namespace song_format {

namespace smf = sty_format::smf;

namespace {

// Replaces the notes of one channel and writes its controllers and voice ahead of the first note,
// editing the song's event lists directly. Every event added gets a seq that ranks it among events
// of the same tick and home, and the list is sorted again before it is next searched. Setup events
// take that number from seq_before_notes, which looks for one below the first note-on at the tick,
// while notes count up from their own bases. Both advance the shared counter added, so the numbers
// depend on the order of calls.
SongEvent new_channel_event(u64 seq, u64 tick, u8 status, u8 data1, u8 data2, u16 home) {
  return SongEvent{seq, TrackEvent{tick, smf::Channel{status, u8(data1 & 0x7F), u8(data2 & 0x7F)}}, home};
}

}  // namespace

// Replaces instead of merging: an empty vector clears the track's notes, and events that are not
// notes stay.
void Song::set_notes(u8 channel, std::vector<Note> notes) {
  channel &= 0x0F;
  const u16 home = home_of(channel);
  for (auto& note : notes) {
    note.len = std::max<u64>(note.len, 1);
    note.key &= 0x7F;
    // Velocity is clamped, not masked like the key: 200 becomes 127, and 0 becomes 1 because a
    // MIDI note-on with velocity 0 counts as a note-off.
    note.vel = std::clamp<u8>(note.vel, 1, 127);
    note.channel = channel;
  }
  // Numbers are handed out in this order, so notes given for one tick keep their given order in
  // the file.
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.tick < b.tick; });

  auto& list = tracks[channel].events;
  std::erase_if(list, [](const SongEvent& event) { return is_note(event.event); });
  list.reserve(list.size() + 2 * notes.size());
  for (const auto& note : notes) {
    const u64 on = std::min(note.tick, kMaxTick);
    const u64 off = shifted(on, note.len, kMaxTick);
    // Both events of a note use the same value of added on different bases: from added = 10, two
    // notes get offsets 10 and 12.
    list.push_back(new_channel_event(kSeqNoteOn + added, on, u8(0x90 | channel), note.key, note.vel, home));
    list.push_back(new_channel_event(kSeqNoteOff + added, off, u8(0x80 | channel), note.key, note.off_vel, home));
    added += 2;
  }
  sort_events(list);
}

u64 Song::seq_before_notes(u16 home, u64 tick) { return seq_before_notes(home, tick, 1); }

// Returns the first of span consecutive numbers for events at this tick. Only events of the same
// home count, since seq orders events within one MTrk.
u64 Song::seq_before_notes(u16 home, u64 tick, u64 span) {
  ++added;
  // The remainder keeps the offset below 65536 however many edits a song has seen.
  const u64 o = added % 65536;
  std::vector<std::pair<u64, bool>> pairs;  // (seq, is a note-on)
  const auto collect = [&](const std::vector<SongEvent>& list) {
    // The binary search relies on each list being sorted by tick.
    const auto at = std::lower_bound(list.begin(), list.end(), tick,
                                     [](const SongEvent& e, u64 t) { return e.event.tick < t; });
    for (auto it = at; it != list.end() && it->event.tick == tick; ++it)
      if (it->home == home) pairs.emplace_back(it->seq, is_note_on(it->event));
  };
  collect(events);
  for (const auto& track : tracks) collect(track.events);
  if (pairs.empty()) return o;
  std::sort(pairs.begin(), pairs.end());

  const auto first_on = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.second; });
  // With a note-on first, any number below it will do. For on = 0x80005 and o = 3 the result is 8.
  // For on = 2, o = 5 and span = 3 the range would not fit, and the subtraction stops at 0 instead
  // of wrapping.
  if (first_on == pairs.begin()) {
    const u64 on = first_on->first;
    const u64 seq = o + (on >= 0x80000 ? on - 0x80000 : 0);
    return seq + span <= on ? seq : on - std::min(on, span);
  }
  // Here other events precede the first note-on, or there is none and this is the last event of
  // the tick. With before = 10, o = 95, span = 1 and a note-on at 100, 106 is too high and 11 is
  // returned.
  const u64 before = std::prev(first_on)->first;
  const u64 seq = o + 1 + before;
  // The numbers climb by o with every placement at one tick; once they would reach the note-on,
  // the event goes right after the one before it instead.
  if (first_on != pairs.end() && seq + span > first_on->first) return before + 1;
  return seq;
}

void Song::set_setup(u8 channel, const ChannelSetup& given) {
  // A value beyond a data byte is written as the highest one, not as another voice.
  const ChannelSetup setup = sty_format::edit::limited_to_data_bytes(given);
  channel &= 0x0F;
  auto& list = tracks[channel].events;
  // Kept as a tick, not an iterator, so it stays valid while events are inserted and erased below.
  std::optional<u64> first_note;
  for (const auto& event : list) {
    if (is_note_on(event.event)) {
      first_note = event.event.tick;
      break;
    }
  }
  // Events on the first note's own tick still count as setup, as in SongTrack::setup. Without
  // notes the whole list counts.
  const auto before_notes = [&](const SongEvent& event) { return !first_note || event.event.tick <= *first_note; };
  const u8 controller_status = u8(0xB0 | channel);
  const u8 program_status = u8(0xC0 | channel);

  for (const auto& [number, field] : sty_format::edit::kSetupControllers) {
    // An empty field means leave that controller as it is, not reset it.
    if (!(setup.*field)) continue;
    const u8 value = *(setup.*field);
    const auto found = std::find_if(list.begin(), list.end(), [&](const SongEvent& event) {
      const auto* message = event.event.channel();
      return message != nullptr && message->status == controller_status && message->data1 == number && before_notes(event);
    });
    if (found != list.end()) {
      set_message(found->event, smf::Channel{controller_status, number, value});
      continue;
    }
    const u16 home = home_of(channel);
    list.push_back(new_channel_event(seq_before_notes(home, 0), 0, controller_status, number, value, home));
    // Sorted inside the loop because the next round searches this list by tick again.
    sort_events(list);
  }

  if (!setup.voice) return;
  const auto& voice = *setup.voice;
  // Indexes of bank selects (controllers 0 and 32) and program changes up to the first note.
  std::vector<std::size_t> bank_and_program;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto* message = list[i].event.channel();
    if (message == nullptr || !before_notes(list[i])) continue;
    const bool bank = message->status == controller_status && (message->data1 == 0 || message->data1 == 32);
    if (bank || message->status == program_status) bank_and_program.push_back(i);
  }
  const auto is = [&](std::size_t k, u8 status, int data1) {
    const auto* message = list[bank_and_program[k]].event.channel();
    return message->status == status && (data1 < 0 || message->data1 == data1);
  };
  // The size is tested first, so the indexes used by is are in range. Only the exact order MSB,
  // LSB, program is rewritten in place, because a bank select takes effect at the next program
  // change.
  if (bank_and_program.size() == 3 && is(0, controller_status, 0) && is(1, controller_status, 32) && is(2, program_status, -1)) {
    set_message(list[bank_and_program[0]].event, smf::Channel{controller_status, 0, voice.msb});
    set_message(list[bank_and_program[1]].event, smf::Channel{controller_status, 32, voice.lsb});
    set_message(list[bank_and_program[2]].event, smf::Channel{program_status, voice.program, 0});
    return;
  }
  // Read before the erase, while the index still fits. A lone program change at tick 120 is thus
  // replaced by three events at 120.
  const u64 tick = bank_and_program.empty() ? 0 : list[bank_and_program.front()].event.tick;
  // Erased from the back so that the remaining indexes stay right.
  for (auto i = bank_and_program.rbegin(); i != bank_and_program.rend(); ++i) list.erase(list.begin() + std::ptrdiff_t(*i));
  const u16 home = home_of(channel);
  // Asked for after the erase, so the removed events do not influence the numbers.
  const u64 seq = seq_before_notes(home, tick, 3);
  list.push_back(new_channel_event(seq, tick, controller_status, 0, voice.msb, home));
  list.push_back(new_channel_event(seq + 1, tick, controller_status, 32, voice.lsb, home));
  list.push_back(new_channel_event(seq + 2, tick, program_status, voice.program, 0, home));
  sort_events(list);
}

}  // namespace song_format
