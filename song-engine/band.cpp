#include "song-engine/band.h"

#include <algorithm>
#include <cmath>

#include "engine/clock.h"

namespace song_engine {

namespace {

using engine::event::BlockEvent;
using engine::event::packed_data1;
using engine::event::packed_data2;
using engine::event::packed_status;

// The style player's chord as a recording message carries it: bass, type, root, present.
u32 packed(const style_engine::chord::Chord& chord) {
  return u32(chord.bass % 12) | u32(chord.type) << 8 | u32(chord.root % 12) << 16 | u32(1) << 24;
}

}  // namespace

Band::Band(style_engine::Player style, Player song) : style_(std::move(style)), song_(std::move(song)) {}

std::pair<SongControl, std::unique_ptr<Band>> band(style_engine::Player style) {
  auto [control, song] = player();
  return {std::move(control), std::make_unique<Band>(std::move(style), std::move(song))};
}

std::optional<double> Band::style_tempo(double song_bpm) {
  if (!std::isfinite(song_bpm)) return std::nullopt;
  return std::clamp(song_bpm, engine::queue::MIN_TEMPO, engine::queue::MAX_TEMPO);
}

void Band::render(std::size_t frames, double sample_rate, engine::event::EventSink sink) {
  // 1. One clock reading stamps every MIDI-output event of the block, none before the song's last one.
  if (sample_rate > 0) song_.sample_rate = sample_rate;
  const double rate = song_.sample_rate;
  const std::uint64_t now = engine::clock::now_us();
  const bool was_playing = song_.playing();

  // 2. The song; port 254 goes to the song's MIDI-output ring.
  u64 lost = 0;
  auto song_sink = [&](std::size_t slot, BlockEvent event) {
    if (slot != MIDI_OUT_PORT) {
      sink(slot, event);
      return;
    }
    const engine::event::TimedMidi item{song_stamps_.stamp(now, event.offset, rate),
                                        {0, event.status, event.data1, event.data2}};
    if (!song_.midi_out().push(item)) ++lost;
  };
  song_.render_block(frames, sample_rate, song_sink);
  song_.count_lost(lost);

  // 3. The style follows the song's transport and tempo while it plays with the song.
  style_.tempo_override.reset();
  if (song_.style_with_song()) {
    if (song_.playing()) {
      if (!was_playing) style_.band_start = true;
      style_.tempo_override = style_tempo(song_.tempo_bpm());
    } else if (was_playing) {
      style_.band_stop = true;
    }
  }

  // 4. The style; while the song records, through the recording hook.
  if (!song_.recording()) {
    style_.render_inner(frames, sample_rate, sink);
    last_section_ = 0xFFFF;
    last_chord_ = 0;
    return;
  }
  outputs_ = style_.part_outputs();
  auto hook = [this](std::optional<u8> part, std::size_t port, BlockEvent event, double at) {
    record_style(part, port, event, at);
  };
  style_.render_inner(frames, sample_rate, sink, style_engine::Tap(hook));
  record_marks();
}

// Section and chord changes of the style, each once, while an accompaniment track records.
void Band::record_marks() {
  if (!style_.playing()) {
    last_section_ = 0xFFFF;
    last_chord_ = 0;
    return;
  }
  // A section is marked where it began, when that was in this block; a chord changes as the block begins.
  const auto marked = [&](Player::TakePlace at) {
    return marks_recorded() && (song_.record_settings().mode != RECORD_PUNCH || song_.in_punch(at.tick));
  };
  const Player::TakePlace block_start = song_.place_in_block(0.0);
  const u16 section = u16(style_.current_pattern() & 0xFFFF);
  const auto began = style_.pattern_began();
  const Player::TakePlace section_start = began ? song_.place_in_block(*began) : block_start;
  if (section != last_section_ && marked(section_start))
    song_.send_rec(rec::Section{section, section_start.pass, section_start.tick});
  const auto chord = style_.chord();
  const u32 chord_word = chord ? packed(*chord) : 0;
  if (chord && chord_word != last_chord_ && marked(block_start))
    song_.send_rec(rec::Chord{block_start.pass, chord_word, block_start.tick});
  last_section_ = section;
  last_chord_ = chord_word;
}

bool Band::marks_recorded() const {
  return song_.recording() && song_.record_settings().armed >= 0x0100 && song_.take_started() && song_.block().rendered;
}

// The recording hook: a message the style emits becomes a recorded message of the track of the part that played it,
// wherever that part plays. A release of the keyboard's that reached a place of its own goes to the track its
// note-on was recorded on there, else to the first part whose output the place was as the block began.
void Band::record_style(std::optional<u8> part, std::size_t port, BlockEvent event, double at) {
  const u8 kind = event.status & 0xF0, channel = event.status & 0x0F;
  if (kind < 0x80 || kind >= 0xF0) return;
  const bool note_on = kind == 0x90 && event.data2 > 0, follows_note = !note_on && kind >= 0x80 && kind <= 0xA0;
  const auto place = style_engine::output_place(u8(port));
  u8* sounding = port <= 0xFF && place ? &style_notes_[*place][channel][event.data1 & 0x7F] : nullptr;
  std::optional<u8> index;
  if (part) {
    index = u8(*part & 7);
  } else if (follows_note && sounding != nullptr && *sounding != 0) {
    index = u8(*sounding - 1 - 8);
  } else {
    const auto first = std::find_if(outputs_.begin(), outputs_.end(), [&](const style_engine::PartOutputState& out) {
      return out.enabled && out.port == port && out.channel == channel;
    });
    if (first != outputs_.end()) index = u8(first - outputs_.begin());
  }
  if (!index) return;
  const u8 track = u8(8 + *index);
  if (sounding != nullptr && (kind == 0x80 || kind == 0x90)) *sounding = note_on ? u8(track + 1) : 0;
  const auto& block = song_.block();
  if (!song_.recording() || !block.rendered) return;

  // Where the style meant it, not the sample it sounds on: a note due on the loop's jump back is the next pass's.
  const auto [pass, tick] = song_.place_in_block(at);
  if (kind == 0x80 || kind == 0x90 || kind == 0xA0) {
    // The rhythm parts and drum tracks keep their keys; the others are recorded as if untransposed, a note-off on
    // the key its note-on was.
    const bool keeps = *index < 2 || song_.is_drum(track);
    const auto key = style_keys_.recorded(track, kind, event.data1, event.data2, keeps ? 0 : song_.transpose());
    if (key) song_.push_rec(pass, tick, track, engine::event::pack(kind, *key, event.data2 & 0x7F), rec::BAND);
  } else {
    song_.push_rec(pass, tick, track, engine::event::pack(kind, event.data1 & 0x7F, event.data2 & 0x7F), rec::BAND);
  }
}

bool Band::midi_in(std::uint8_t, std::uint32_t message) { return offer(message, 0); }

bool Band::midi_in_at(std::uint8_t, std::uint32_t& message, std::uint32_t offset) { return offer(message, offset); }

void Band::release_keys(bool centre_wheels) {
  style_.release_keys(centre_wheels);
  song_.release_keys(centre_wheels);
}

bool Band::offer(std::uint32_t& message, std::uint32_t offset) {
  const u8 status = packed_status(message), data1 = packed_data1(message), data2 = packed_data2(message);
  if (song_.step_control(message)) {
    style_.follow_taken(status, data1, data2);
    return true;
  }
  const bool trigger = style_.is_trigger(status, data1, data2);
  if (song_.step_mode() && !trigger) song_.step_key(message);
  // Also while nothing records: the recorder follows the keyboard's pedals.
  if (!trigger) song_.record_input(message, offset, hand_of(status, data1, data2));
  style_.input_offset = offset;
  const bool consumed = style_.midi_in(message);
  style_.input_offset = 0;
  return consumed;
}

// The left hand plays the style player's chord zone.
u8 Band::hand_of(u8 status, u8 data1, u8 data2) const {
  const u8 kind = status & 0xF0, key = data1 & 0x7F;
  if (kind == 0x80 || kind == 0xA0 || (kind == 0x90 && data2 == 0))
    return style_.in_chord_zone(key) ? Player::LEFT_HAND : Player::RIGHT_HAND;
  if (kind == 0x90) return style_.takes_for_chord(key) ? Player::LEFT_HAND : Player::RIGHT_HAND;
  return Player::RIGHT_HAND;
}

}  // namespace song_engine
