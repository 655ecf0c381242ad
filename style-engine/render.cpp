// The style player's audio block: control messages, actions, chord changes and the pattern in time.
#include <algorithm>
#include <cmath>

#include "engine/clock.h"
#include "style-engine/midi_status.h"
#include "style-engine/player.h"

namespace style_engine {

namespace {

using namespace status;

// The bits of chord types 0-33 in a rule's chord mask.
constexpr u64 TYPE_BITS = (u64{1} << chord::TYPE_COUNT) - 1;

// The range for the Tempo message and for a style's own tempo. Values that are not finite are
// sorted out before the clamp, since a NaN would pass through it.
constexpr double MIN_TEMPO = 20.0, MAX_TEMPO = 400.0;

// Note-on velocities below 2 are sent as 1.
u8 velocity_of(u8 velocity) { return std::max<u8>(velocity & 0x7F, 1); }

}  // namespace

// Runs the steps in an order they depend on: messages and actions can ask for a section or a chord
// change, the chord change moves the held notes, and only then does the pattern add new ones. What
// the steps before the pattern emit lands at offset 0, except the ends of audition notes.
void Player::render_inner(std::size_t frames, double sample_rate, engine::event::EventSink sink,
                          std::optional<Tap> tap) {
  // 1. Rate, block start, and where emitted messages go during this render.
  const bool advancing = sample_rate > 0.0;
  // A rate of zero or less keeps the last good one, so time stamps still have a rate to work with
  // while the pattern stands still.
  if (advancing) rate_ = sample_rate;
  block_start_us_ = engine::clock::now_us();
  frames_ = frames;
  sink_ = &sink;
  tap_ = tap ? &*tap : nullptr;
  began_.reset();

  // 2. Control messages. Style data is taken only while the reply ring has room for the data it replaces.
  while (const ToPlayer* head = control_->peek()) {
    // Variant indices 0 and 10 are SetData and UpdateData, which hand the old data back through
    // the reply ring. Breaking off before the pop leaves the message, and those behind it, in
    // order for the next render. Without data there is nothing to hand back and no need to wait.
    const bool replaces = head->index() == 0 || head->index() == 10;
    if (replaces && data_ && replies_->free_slots() == 0) break;
    std::optional<ToPlayer> message = control_->pop();
    apply(*message);
  }

  // 3. Actions queued by learned triggers.
  for (std::size_t i = 0; i < action_count_; ++i) act(actions_[i]);
  action_count_ = 0;

  // 4. The band's transport.
  if (band_stop && playing_) stop(0);
  // The stop comes first, so with both flags set a playing style stops and starts again in the
  // same block. The start itself waits for step 8, when the new chord is in place.
  if (band_start && !playing_) start_request_ = true;
  band_start = band_stop = false;

  // 5. Right-hand input in order, then the releases that came after the queue was full.
  for (std::size_t i = 0; i < right_hand_count_; ++i) {
    const Queued& q = right_hand_[i];
    emit(q.dest, 0, q.status, q.data1, q.data2);
  }
  right_hand_count_ = 0;
  if (any_kept_) emit_kept_releases();

  // 6. Audition notes that end in this block.
  for (AuditionSlot& slot : auditions_) {
    if (!slot.dest.set) continue;
    // The remaining count runs from the start of this block. With 700 left and blocks of 512
    // frames, this block leaves 188 and the next one sends the note-off at offset 188. A count
    // equal to the block length becomes 0 and ends at offset 0 of the next block.
    if (slot.remaining < frames) {
      emit(slot.dest, u32(slot.remaining), NOTE_OFF, slot.key, 0);
      slot.dest.set = false;
    } else {
      slot.remaining -= frames;
    }
  }

  // 7. Chord change.
  if (!data_) {
    // Without a style the chord is still remembered, so data that arrives later finds it. No
    // pattern notes need moving, so the dirty flag is not raised, and a start request is dropped.
    if (change_ == ChordChange::New) chord_ = changed_to_, chord_known_ = true;
    if (change_ == ChordChange::Cleared) chord_known_ = false;
    change_ = ChordChange::None;
    start_request_ = false;
  } else {
    if (change_ == ChordChange::Cleared && chord_known_) {
      chord_known_ = false;
      chord_dirty_ = true;
    } else if (change_ == ChordChange::New && (!chord_known_ || !(chord_ == changed_to_))) {
      // Reached only for a chord that differs from the known one; the same chord again leaves the
      // held notes alone.
      chord_ = changed_to_;
      chord_known_ = true;
      chord_dirty_ = true;
    }
    change_ = ChordChange::None;
    if (chord_dirty_) {
      // The flag can also come from an ACMP switch, in a message or an action, so it is tested
      // apart from the chord change.
      chord_dirty_ = false;
      rechord();
    }
    // 8. Start.
    if (start_request_ && !playing_) start();
    start_request_ = false;
    // 9. The pattern in time.
    if (advancing && frames > 0 && playing_) playback(frames);
  }

  // 10. Status.
  publish();
  // The sink and tap belong to the caller and are valid only during this call. With the sink
  // cleared, emit drops whatever is sent outside a render.
  sink_ = nullptr;
  tap_ = nullptr;
}

// The case numbers are positions in the ToPlayer variant, so reordering its alternatives means
// renumbering here. Messages with a part, channel or index out of range are ignored.
void Player::apply(ToPlayer& message) {
  using namespace to_player;
  switch (message.index()) {
    case 0: take_data(std::move(std::get<SetData>(message).data)); break;
    case 1: start(); break;
    case 2:
      if (playing_) stop(0);
      break;
    case 3: {
      const u64 index = std::get<SelectSection>(message).pattern;
      if (!data_ || index >= data_->patterns.size()) break;
      const auto letter = std::find(sections_.main.begin(), sections_.main.end(), std::optional<u16>(u16(index)));
      // The search compares a 16-bit index, which a large number could match by wrapping round.
      // The kind check rules that out, since it gives OTHER above 0xFFFF. A chosen main also
      // becomes the one that fills and intros lead to.
      if (sections_.kind(index) == SectionMap::MAIN && letter != sections_.main.end())
        variation_ = u8(letter - sections_.main.begin());
      if (playing_) {
        // While playing, the section waits for the next bar line or the pattern's end; stopped, it
        // is selected at once.
        pending_ = index;
      } else {
        current_ = index;
        pending_.reset();
      }
      break;
    }
    case 4: {
      const double bpm = std::get<Tempo>(message).bpm;
      if (std::isfinite(bpm)) tempo_ = std::clamp(bpm, MIN_TEMPO, MAX_TEMPO);
      break;
    }
    case 5: {
      const auto& m = std::get<PartOutput>(message);
      if (m.part_channel < 8 || m.part_channel > 15 || m.channel > 15) break;
      const u8 part = u8(m.part_channel - 8);
      const PartOutputState next{(m.enabled & 1) != 0, m.port, m.channel};
      // Resending the same output must not lift the pedals or forget the voice.
      if (outputs_[part] == next) break;
      // The pedals and wheel the part left at its old output come back there.
      release_controls(part, 0);
      outputs_[part] = next;
      // Forgetting the last voice makes the next send_voices send it to the new output. Notes
      // still sounding keep their old destination in keys_, so their note-offs go there.
      last_voices_[part] = PartVoice{};
      break;
    }
    case 6: {
      const learn::Action action = std::get<Act>(message).action;
      if (action.kind < learn::Action::KINDS) act(action);
      break;
    }
    case 7: {
      const auto& m = std::get<InputSettings>(message);
      // An ACMP state that misses a switch of the player's own, still on its way back, would undo it.
      const bool acmp = m.acmp_switches == acmp_switches_ ? m.acmp != 0 : acmp_;
      if (acmp != acmp_) chord_dirty_ = true;
      acmp_ = acmp;
      chord_memory_ = m.chord_memory != 0;
      auto_fill_ = m.auto_fill != 0;
      fingering_ = m.fingering;
      split_ = m.split;
      break;
    }
    case 8: triggers_ = std::get<TriggerTable>(message).triggers; break;
    case 9: {
      const learn::Action action = std::get<Learn>(message).action;
      if (action.kind == NOT_LEARNING || action.kind < learn::Action::KINDS) learning_ = action;
      break;
    }
    case 10: update_data(std::move(std::get<UpdateData>(message).data)); break;
    case 11: {
      const auto& m = std::get<Record>(message);
      if (m.mode != Record::OFF && (m.part_channel < 8 || m.part_channel > 15)) break;
      // The pass count restarts only when recording goes from off to on, not when one recording
      // mode replaces another.
      if (record_mode_ == Record::OFF && m.mode != Record::OFF) pass_ = 0;
      record_mode_ = m.mode;
      record_part_ = m.mode != Record::OFF ? m.part_channel : record_part_;
      break;
    }
    case 12: {
      const auto& m = std::get<Metronome>(message);
      if (m.on == 0) end_click(0);
      metronome_ = m;
      break;
    }
    case 13: {
      const auto& m = std::get<PartMessage>(message);
      const u8 kind = m.status & 0xF0;
      // Here the part is 0-7, not a channel 8-15, and only channel messages from note-off to pitch
      // bend get through.
      if (m.part > 7 || kind < NOTE_OFF || kind > PITCH_BEND) break;
      if (outputs_[m.part].enabled) emit(part_dest(m.part), 0, kind, m.data1, m.data2);
      break;
    }
    case 14: {
      const auto& m = std::get<Audition>(message);
      if (m.part > 7 || !outputs_[m.part].enabled) break;
      const Dest dest = part_dest(m.part);
      if (m.voice.present) {
        for (const auto& v : m.voice.messages) emit(dest, 0, v[0] & 0xF0, v[1], v[2]);
        // Noting the audition voice as the last one makes send_voices send the section's own voice
        // again if it differs.
        last_voices_[m.part] = m.voice;
      }
      emit(dest, 0, NOTE_ON, m.key, velocity_of(m.velocity));
      // A free slot is one whose destination is not set. If all are taken, the note ends at once,
      // as nothing would be left to end it later. Step 6 runs after this in the same render, so a
      // length of 100 ends at offset 100 of this block.
      const auto free = std::find_if(auditions_.begin(), auditions_.end(), [](const AuditionSlot& s) { return !s.dest.set; });
      if (free == auditions_.end()) {
        emit(dest, 0, NOTE_OFF, m.key, 0);
      } else {
        *free = {dest, u8(m.key & 0x7F), m.length};
      }
      break;
    }
    case 15: {
      const auto& m = std::get<Thru>(message);
      if (m.on == 0) {
        thru_on_ = false;
      } else if (m.channel <= 15) {
        thru_on_ = true;
        thru_channel_ = m.channel;
      }
      break;
    }
    case 16: {
      const auto& m = std::get<RightHandPart>(message);
      if (m.on == 0) {
        right_hand_on_ = false;
      } else if (m.part_channel >= 8 && m.part_channel <= 15) {
        right_hand_on_ = true;
        right_hand_part_ = m.part_channel;
      }
      break;
    }
    case 17: {
      const u8 mask = std::get<PartMutes>(message).mask;
      // Only parts that were not muted before need releasing: from 0b0011 to 0b0110 that is
      // 0b0100. A part that is unmuted is heard again from its next note-on.
      const u8 newly = u8(mask & ~mutes_);
      mutes_ = mask;
      if (newly != 0) release_muted(newly);
      break;
    }
    case 18: transpose_ = std::get<Transpose>(message).semitones; break;
    default: break;
  }
}

// Replaces the style and resets the playing state. The stop comes before the swap, so the old
// style's notes end first. The old data leaves through the reply ring instead of being freed here.
void Player::take_data(std::unique_ptr<StyleData> data) {
  if (!data) return;
  if (playing_) stop(0);
  std::swap(data_, data);
  sections_ = data_->sections;
  // A tempo event of a few microseconds per quarter would loop a pattern many times a block.
  tempo_ = std::isfinite(data_->tempo_bpm) ? std::clamp(data_->tempo_bpm, MIN_TEMPO, MAX_TEMPO) : 120.0;
  variation_ = 0;
  current_ = first_main().value_or(0);
  pending_.reset();
  // The armed intro is a letter chosen for the old style and must not carry over to the new one.
  armed_intro_.reset();
  position_ = 0.0;
  cursor_ = 0;
  if (data) reply(FromPlayer::returned(std::move(data)));
}

// Exchanges the data under a running pattern. Tempo, variation and position stay where they can.
// The sounding notes are released first, because the new events may no longer contain their
// note-offs.
void Player::update_data(std::unique_ptr<StyleData> data) {
  if (!data) return;
  if (playing_) release_all(0);
  std::swap(data_, data);
  sections_ = data_->sections;
  const std::size_t count = data_->patterns.size();
  if (current_ >= count) {
    // The section playing is gone: the first main follows, as another section would.
    const std::size_t main = first_main().value_or(0);
    if (playing_) {
      from_top(main, 0);
    } else {
      current_ = main;
      position_ = 0.0;
    }
  }
  if (pending_ && *pending_ >= count) pending_.reset();
  if (current_ < count) {
    const Pattern& pattern = data_->patterns[current_];
    // A pattern that became shorter than the position starts from its top. The search below then
    // finds the first event at or after the position, so an event exactly there still plays: from
    // position 480.5 the first candidate is tick 481.
    if (position_ >= double(pattern.length)) position_ = 0.0;
    const auto first = std::lower_bound(pattern.events.begin(), pattern.events.end(), position_,
                                        [](const PatternEvent& e, double position) { return double(e.tick) < position; });
    cursor_ = std::size_t(first - pattern.events.begin());
  } else {
    position_ = 0.0;
    cursor_ = 0;
  }
  if (data) reply(FromPlayer::returned(std::move(data)));
  if (playing_ && current_ < count) send_voices(current_, 0);
}

// Cuts the block into segments, each ending at the block's end, at the bar line where a pending
// section takes over or at the pattern's end. Within a segment one pattern plays without a break.
void Player::playback(std::size_t frames) {
  const StyleData& data = *data_;
  const double tempo = tempo_override ? *tempo_override : tempo_;
  const double ppq = double(std::max<u32>(data.ppq, 1));
  const u64 bar_ticks = std::max<u64>(data.bar_ticks, 1);
  const double bar = double(bar_ticks);
  // A bar that is not a whole number of quarters clicks in halves of a quarter. With 480 ticks per
  // quarter, a bar of 1680 leaves 240 over and gets a click every 240 ticks.
  const double beat = bar_ticks % u64(ppq) == 0 ? ppq : ppq / 2.0;
  // With 480 ticks per quarter, tempo 120 and a rate of 48000 this is 0.02, so 512 frames cover
  // 10.24 ticks. The negated comparison below also turns away NaN.
  ticks_per_sample_ = ppq * tempo / (rate_ * 60.0);
  if (!(ticks_per_sample_ > 0.0) || !std::isfinite(ticks_per_sample_)) return;

  const double length = double(frames);

  // Samples of the block already used. The segment limit bounds the work when very short patterns
  // would loop many times in one block.
  double s = 0.0;
  for (std::size_t segment = 0; segment < MAX_SEGMENTS && s < length; ++segment) {
    if (current_ >= data.patterns.size()) {
      stop(0);
      return;
    }
    const Pattern& pattern = data.patterns[current_];
    const double pattern_end = double(pattern.length);
    double end = std::min(position_ + (length - s) * ticks_per_sample_, pattern_end);
    bool switching = false;
    if (pending_) {
      // A position exactly on a bar line gives that line, so the change comes at once. With bars
      // of 1920 ticks, position 1920 switches there and 1921 waits for 3840, or for the pattern's
      // end if that comes first.
      const double line = std::ceil(position_ / bar) * bar;
      if (line <= end) {
        end = line;
        switching = true;
      }
    }
    if (metronome_.on != 0) {
      // A beat exactly at the segment's end is left for the next segment, so it is not clicked
      // twice.
      for (double t = std::ceil(position_ / beat) * beat; t < end; t += beat)
        click(t, (t - position_) / ticks_per_sample_ + s);
    }
    // Events at the end tick itself are left out. After a plain block end they play in the next
    // block; after a switch the new section takes their place.
    while (cursor_ < pattern.events.size() && double(pattern.events[cursor_].tick) < end) {
      const PatternEvent& event = pattern.events[cursor_++];
      play((double(event.tick) - position_) / ticks_per_sample_ + s, event, pattern);
    }
    s += (end - position_) / ticks_per_sample_;
    position_ = end;
    const double here = s;

    // Tested before the switch, so when a bar line and the pattern's end coincide the events on
    // the last tick are still played.
    if (position_ >= pattern_end) {
      // Events at the pattern's length (note-offs before the next section) still belong to it.
      while (cursor_ < pattern.events.size()) play(here, pattern.events[cursor_++], pattern);
      release_all(here);
      // While recording, the pattern repeats and any pending section is dropped. Only reaching the
      // end counts a pass; a switch at a bar line restarts the pattern without counting.
      if (record_mode_ != to_player::Record::OFF) {
        pending_.reset();
        ++pass_;
        from_top(current_, here);
      } else if (!next(here)) {
        return;
      }
    } else if (switching) {
      release_all(here);
      if (record_mode_ != to_player::Record::OFF) {
        pending_.reset();
        from_top(current_, here);
      } else if (!next(here)) {
        return;
      }
    } else {
      break;
    }
  }
}

// Chooses what follows a section. A pending section goes first, so an ending can still be left
// before it stops the player. After Fill B the variation is 1 and Main B follows; mains and other
// sections loop. Returns false once the player has stopped, and the caller must then leave the
// block.
bool Player::next(double at) {
  std::size_t following = current_;
  if (pending_) {
    following = *pending_;
    pending_.reset();
  } else {
    switch (sections_.kind(current_)) {
      case SectionMap::INTRO:
      case SectionMap::FILL:
      case SectionMap::BREAK:
        following = home_main().value_or(current_);
        break;
      case SectionMap::ENDING:
        stop(at);
        return false;
      default:
        break;
    }
  }
  from_top(following, at);
  return true;
}

// Plays a pattern from its top. Another section, or the same one started again inside its pass, lets go of the
// pedals and wheels the pass left; the same pattern at its own loop point (its end, or its top before anything of it
// played) is its loop, which keeps them, whatever asked for it.
void Player::from_top(std::size_t pattern, double at) {
  const bool valid = data_ && current_ < data_->patterns.size();
  // Judged from the old pattern and position, so this has to come before both are overwritten.
  const bool at_loop_point = valid && (position_ <= 0.0 || position_ >= double(data_->patterns[current_].length));
  if (pattern != current_ || !at_loop_point) release_all_controls(at);
  current_ = pattern;
  began_ = at;
  position_ = 0.0;
  cursor_ = 0;
  send_voices(current_, at);
}

// Each click first ends the one before, so at most one sounds at a time. A channel outside 8-15
// falls back to the last part.
void Player::click(double tick, double at) {
  end_click(at);
  const u8 channel = metronome_.part_channel;
  const u8 part = channel >= 8 && channel <= 15 ? u8(channel - 8) : u8(7);
  if (!outputs_[part].enabled) return;
  const double bars = tick / double(std::max<u64>(data_->bar_ticks, 1));
  // Ticks built up in fractional steps may miss a bar line by a rounding error, hence the
  // tolerance. With bars of 1920, tick 3840 is 2.0 bars and accented, tick 2400 is 1.25 and not.
  const bool accent = std::fabs(bars - std::round(bars)) <= 0.000000001;
  // The destination and key are kept so that end_click reaches the same place even if the output
  // or the metronome settings change meanwhile.
  click_dest_ = part_dest(part);
  click_key_ = (accent ? metronome_.accent_key : metronome_.key) & 0x7F;
  emit(click_dest_, at, NOTE_ON, click_key_, velocity_of(metronome_.velocity));
  click_sounding_ = true;
}

void Player::end_click(double at) {
  if (!click_sounding_) return;
  emit(click_dest_, at, NOTE_OFF, click_key_, 0);
  click_sounding_ = false;
}

// Whether the rule plays under the present chord's root and type. An empty mask admits everything.
// A note mask of 0x091 admits roots 0, 4 and 7. The test against 64 keeps the shift within the
// mask's width.
bool Player::admits(const transform::ChannelRule& rule) const {
  const bool root = (rule.note_mask & 0xFFF) == 0 || (rule.note_mask >> (chord_.root % 12) & 1) != 0;
  const bool type = (rule.chord_mask & TYPE_BITS) == 0 || (chord_.type < 64 && (rule.chord_mask >> chord_.type & 1) != 0);
  return root && type;
}

// Rules and held notes are looked up by the source channel, outputs by the destination channel,
// because several sources can feed one part.
void Player::play(double at, const PatternEvent& event, const Pattern& pattern) {
  const u8 channel = event.status & 0x0F;
  if (channel < 8) return;
  const u8 part = u8(channel - 8);
  const u8 source = event.source & 0x0F;
  const u8 key = event.data1 & 0x7F;
  switch (event.status & 0xF0) {
    case NOTE_ON:
      if (event.data2 > 0) {
        // The recorded part's old notes stay silent in this mode, but one still sounding from the
        // same key is ended.
        if (record_mode_ == to_player::Record::SILENCE && channel == record_part_) {
          stop_voice(source, key, at);
          return;
        }
        const auto& rule = pattern.rules[source];
        std::optional<u8> sounding;
        // Which key sounds, if any. Without a rule or with ACMP off it is the written key. Under a
        // CANCEL chord only channels 8 and 9 play, and with no chord those two plus the rules
        // marked for it. rechord makes the same choice for held notes, so the two must change
        // together.
        if (!rule || !acmp_) {
          sounding = key;
        } else if (chord_known_) {
          const bool plays = chord_.type == chord::CANCEL ? channel < 10 : admits(*rule);
          if (plays) sounding = rule->transform(key, chord_);
        } else if (channel < 10 || rule->plays_unchorded) {
          sounding = key;
        }
        // A note that may not play still ends an earlier one from the same source and key, as a
        // new note would.
        if (sounding) start_voice(source, key, event.data2, *sounding, part, at);
        else stop_voice(source, key, at);
        return;
      }
      [[fallthrough]];
    case NOTE_OFF:
      stop_voice(source, key, at);
      return;
    case POLY_PRESSURE: {
      const SourceNote& note = sources_[source][key];
      // The pressure follows the note to the key it was moved to, not the key written in the
      // pattern.
      if (note.active) emit(keys_[note.part][note.key].dest, at, POLY_PRESSURE, note.key, event.data2);
      return;
    }
    case CONTROLLER:
    case CHANNEL_PRESSURE:
    case PITCH_BEND:
      if (!outputs_[part].enabled) return;
      emit(part_dest(part), at, event.status & 0xF0, event.data1, event.data2);
      // Remembered so that release_controls can later undo what this part was sent.
      controls_[part].follow(event.status, event.data1, event.data2);
      return;
    default:
      return;
  }
}

// Starts a note and records which source key it came from. Different source keys can be moved onto
// the same key of a part, so each part key counts its holders and sounds until the last one lets
// go.
void Player::start_voice(u8 source, u8 pattern_key, u8 velocity, u8 key, u8 part, double at) {
  key &= 0x7F;
  part &= 7;
  // Comes before the mute and output checks, so the older note from this source key ends even when
  // the new one is not played.
  stop_voice(source, pattern_key, at);
  if ((mutes_ >> part & 1) != 0) return;
  PartKey& sounding = keys_[part][key];
  Dest dest;
  if (sounding.count > 0) {
    dest = sounding.dest;
    // The key already sounds for another source, so it is struck again at the destination it
    // started on.
    emit(dest, at, NOTE_OFF, key, 0);
  } else {
    if (!outputs_[part].enabled) return;
    dest = part_dest(part);
  }
  emit(dest, at, NOTE_ON, key, velocity_of(velocity));
  sounding.dest = dest;
  if (sounding.count < 255) ++sounding.count;
  sources_[source][pattern_key] = {true, key, part, velocity};
}

void Player::stop_voice(u8 source, u8 pattern_key, double at) {
  SourceNote& note = sources_[source & 0x0F][pattern_key & 0x7F];
  if (!note.active) return;
  note.active = false;
  PartKey& sounding = keys_[note.part][note.key];
  if (sounding.count > 0) --sounding.count;
  // With two holders on key 60, the first stop takes the count to 1 and sends nothing; the second
  // reaches 0 and sends the note-off.
  if (sounding.count == 0 && sounding.dest.set) {
    emit(sounding.dest, at, NOTE_OFF, note.key, 0);
    sounding.dest = {};
  }
}

void Player::release_all(double at) {
  for (u8 source = 0; source < 16; ++source)
    for (u8 key = 0; key < 128; ++key)
      if (sources_[source][key].active) stop_voice(source, key, at);
  // After the sources have let go, any key that still has a destination gets its note-off and the
  // table is zeroed, so counts and sources agree again.
  for (u8 part = 0; part < 8; ++part) {
    for (u8 key = 0; key < 128; ++key) {
      PartKey& sounding = keys_[part][key];
      if (sounding.dest.set) emit(sounding.dest, at, NOTE_OFF, key, 0);
      sounding = {};
    }
  }
}

void Player::release_muted(u8 newly_muted) {
  for (u8 source = 0; source < 16; ++source)
    for (u8 key = 0; key < 128; ++key) {
      const SourceNote& note = sources_[source][key];
      if (note.active && (newly_muted >> note.part & 1) != 0) stop_voice(source, key, 0);
    }
  for (u8 part = 0; part < 8; ++part)
    if ((newly_muted >> part & 1) != 0) release_controls(part, 0);
}

void Player::release_all_controls(double at) {
  for (u8 part = 0; part < 8; ++part) release_controls(part, at);
}

void Player::release_controls(u8 part, double at, bool sustain_anyway) {
  // Uses the part's present output, so a caller that changes the output has to release first.
  const Dest dest = part_dest(part);
  controls_[part].release([&](u8 kind, u8 data1, u8 data2) { emit(dest, at, kind, data1, data2); },
                          sustain_anyway);
}

void Player::send_voices(std::size_t pattern, double at) {
  if (!data_ || pattern >= data_->patterns.size()) return;
  const auto& voices = data_->patterns[pattern].voices;
  for (u8 part = 0; part < 8; ++part) {
    const PartVoice& voice = voices[part];
    // A part with its output off is skipped without being noted, so its voice is still sent once
    // the output is on and a section starts.
    if (!voice.present || voice == last_voices_[part] || !outputs_[part].enabled) continue;
    for (const auto& m : voice.messages) emit(part_dest(part), at, m[0] & 0xF0, m[1], m[2]);
    last_voices_[part] = voice;
  }
}

void Player::start() {
  if (playing_ || !data_ || data_->patterns.empty()) return;
  playing_ = true;
  position_ = 0.0;
  cursor_ = 0;
  if (pending_) current_ = *pending_;
  pending_.reset();
  // An armed intro takes the place of the section chosen before it. It is looked up again because
  // an update may have removed it.
  if (armed_intro_ && sections_.intro[*armed_intro_]) current_ = *sections_.intro[*armed_intro_];
  armed_intro_.reset();
  sync_armed_ = false;
  began_ = 0.0;
  // Controllers go out before the voices and the first events, all at offset 0 of the block.
  for (const auto& setup : data_->setup) {
    const u8 channel = setup[0] & 0x0F;
    if (channel < 8 || !outputs_[channel - 8].enabled) continue;
    emit(part_dest(u8(channel - 8)), 0, CONTROLLER, setup[1], setup[2]);
  }
  pass_ = 0;
  send_voices(current_, 0);
}

void Player::stop(double at) {
  release_all(at);
  // Every enabled part's sustain comes up, whatever the player knows of it.
  for (u8 part = 0; part < 8; ++part)
    if (outputs_[part].enabled) release_controls(part, at, true);
  end_click(at);
  playing_ = false;
  pending_.reset();
  position_ = 0.0;
  cursor_ = 0;
  // After an ending or a fill, the next start begins at the chosen main instead of repeating that
  // section.
  current_ = home_main().value_or(current_);
}

void Player::act(learn::Action action) {
  using learn::Action;
  // Handled ahead of the data check, so ACMP can be switched with no style loaded. The count sent
  // with the reply lets InputSettings tell an outdated state from a current one.
  if (action.kind == Action::ACMP) {
    // A switch the GUI cannot hear of is not made: it would leave the GUI's ACMP setting behind.
    if (!replies_->has_free(1)) {
      ++dropped_;
      return;
    }
    acmp_ = !acmp_;
    chord_dirty_ = true;
    reply(FromPlayer::acmp_switched({acmp_, ++acmp_switches_}));
    return;
  }
  if (!data_) return;
  const u8 index = action.index % 4;
  switch (action.kind) {
    case Action::START_STOP:
      if (playing_) stop(0);
      else start();
      break;
    case Action::SYNC_START:
      if (!playing_) sync_armed_ = !sync_armed_;
      break;
    case Action::INTRO: {
      const auto intro = sections_.intro[index];
      if (!intro) break;
      if (playing_) pending_ = *intro;
      else if (armed_intro_ == index) armed_intro_.reset();
      else armed_intro_ = index;
      break;
    }
    case Action::MAIN: {
      const auto main = sections_.main[index];
      if (!main) break;
      // Set even when nothing else changes: during an intro with nothing pending, the intro plays
      // on and next leads to this main.
      variation_ = index;
      if (!playing_) {
        current_ = *main;
      } else if (pending_ || sections_.kind(current_) != SectionMap::INTRO) {
        // With auto fill, choosing Main C while Main A plays makes Fill C pending, and next then
        // goes to Main C through the variation. A style without that fill goes straight to the
        // main.
        if (auto_fill_) pending_ = sections_.fill[index].value_or(*main);
        else if (current_ != *main || pending_) pending_ = *main;
      }
      break;
    }
    case Action::FILL:
      if (playing_ && sections_.fill[variation_]) pending_ = *sections_.fill[variation_];
      break;
    case Action::BREAK:
      if (playing_ && sections_.break_fill) pending_ = *sections_.break_fill;
      break;
    case Action::ENDING:
      if (playing_ && sections_.ending[index]) pending_ = *sections_.ending[index];
      break;
    default:
      break;
  }
}

// Moves the held notes to the present chord at offset 0, using the current pattern's rules. Each
// note is worked out from its written key, not from the key it last moved to, so repeated changes
// do not add up.
void Player::rechord() {
  const Pattern* pattern = current_ < data_->patterns.size() ? &data_->patterns[current_] : nullptr;
  for (u8 source = 0; source < 16; ++source) {
    const auto* rule = pattern && pattern->rules[source] ? &*pattern->rules[source] : nullptr;
    for (u8 k = 0; k < 128; ++k) {
      // A copy, because stop_voice and start_voice below rewrite the entry.
      const SourceNote note = sources_[source][k];
      if (!note.active) continue;
      const u8 channel = u8(8 + note.part);
      if (rule == nullptr) {
        if (k != note.key) {
          stop_voice(source, k, 0);
          start_voice(source, k, note.velocity, k, note.part, 0);
        }
        continue;
      }
      std::optional<u8> key;
      if (!acmp_) key = k;
      else if (chord_known_ && chord_.type != chord::CANCEL) key = admits(*rule) ? std::optional<u8>(rule->transform(k, chord_)) : std::nullopt;
      else if (chord_known_) key = channel < 10 ? std::optional<u8>(rule->transform(k, chord_)) : std::nullopt;
      else if (channel < 10 || rule->plays_unchorded) key = k;
      if (!key) {
        stop_voice(source, k, 0);
        continue;
      }
      // A note whose key stays the same is held without being struck again, whatever its rule says
      // about retriggering.
      if (*key == note.key) continue;
      const u8 rtr = rule->range_of(k).rtr;
      if (rtr == 0) {
        stop_voice(source, k, 0);
        continue;
      }
      // These two values restrike on the chord's root. The written key is lowered to the nearest
      // source root: key 64 with source root 0 gives 60, and a result below 0 goes up an octave.
      // The bass is set to the root so that a slash chord does not pull it elsewhere.
      if ((rtr == 2 || rtr == 4) && acmp_ && chord_known_) {
        int root = k - chord::mod12(k - rule->source_root);
        if (root < 0) root += 12;
        chord::Chord on_root = chord_;
        on_root.bass = on_root.root;
        key = rule->transform(u8(root), on_root);
      }
      stop_voice(source, k, 0);
      start_voice(source, k, note.velocity, *key, note.part, 0);
    }
  }
}

std::optional<std::size_t> Player::first_main() const {
  for (const auto& main : sections_.main)
    if (main) return *main;
  return std::nullopt;
}

std::optional<std::size_t> Player::home_main() const {
  if (const auto main = sections_.main[variation_ & 3]) return *main;
  return first_main();
}

void Player::emit(Dest dest, double at, u8 kind, u8 data1, u8 data2) {
  if (sink_ == nullptr || !dest.set) return;
  const double last = frames_ > 0 ? double(frames_ - 1) : 0.0;
  // The small addition keeps 99.9999999 from being cut to 99. A time at the block's end, such as
  // 512 in a block of 512, goes to the last frame, 511, since offsets must lie inside the block.
  const u32 offset = u32(std::clamp(std::trunc(at + 0.000001), 0.0, last));
  const engine::event::BlockEvent event{offset, u8((kind & 0xF0) | (dest.channel & 0x0F)), u8(data1 & 0x7F),
                                        u8(data2 & 0x7F)};
  if (tap_ != nullptr) (*tap_)(dest.part, dest.port, event, at);
  ++emitted_;
  if (dest.port != EXTERNAL_PORT) {
    (*sink_)(dest.port, event);
    return;
  }
  // External messages carry a time stamp built from the block's start, the offset and the rate, as
  // they leave through a ring instead of the sink. A full ring loses the message and counts it as
  // dropped.
  const engine::event::TimedMidi record{stamps_.stamp(block_start_us_, offset, rate_),
                                         {0, event.status, event.data1, event.data2}};
  if (!external_->push(record)) ++dropped_;
}

void Player::reply(FromPlayer message) {
  if (!replies_->push(std::move(message))) ++dropped_;
}

// Each field is stored by itself with relaxed order, so a reader may see fields from two different
// blocks together.
void Player::publish() {
  StyleStatus& s = *status_;
  constexpr auto relaxed = std::memory_order_relaxed;
  s.position.store(u64(position_), relaxed);
  s.section.store(u32(current_), relaxed);
  s.pending.store(pending_ ? i32(*pending_) : -1, relaxed);
  // Bit 24 marks a known chord, so one with root, type and bass all 0 still differs from none.
  // Root 2, type 8 and bass 2 give 0x1020802.
  s.chord.store(chord_known_ ? 0x1000000u | u32(chord_.root) << 16 | u32(chord_.type) << 8 | chord_.bass : 0, relaxed);
  s.variation.store(variation_, relaxed);
  s.armed_intro.store(armed_intro_ ? i32(*armed_intro_) : -1, relaxed);
  s.learning_slot.store(learning_.kind == NOT_LEARNING ? -1 : i32(learn::slot_of(learning_)), relaxed);
  s.pass.store(pass_, relaxed);
  s.playing.store(playing_, relaxed);
  s.accompaniment.store(acmp_, relaxed);
  s.sync_start.store(sync_armed_, relaxed);
  s.recording.store(record_mode_ != to_player::Record::OFF, relaxed);
  // The local counters are added to the shared ones and zeroed, so nothing is counted twice.
  if (emitted_ != 0) s.emitted.fetch_add(std::exchange(emitted_, 0), relaxed);
  if (dropped_ != 0) s.dropped.fetch_add(std::exchange(dropped_, 0), relaxed);
}

std::optional<chord::Chord> Player::chord() const {
  if (!chord_known_) return std::nullopt;
  return chord_;
}

// Takes effect in step 7 of the next render. Calls in between overwrite one another, so the last
// chord wins.
void Player::set_chord(chord::Chord chord) {
  change_ = ChordChange::New;
  changed_to_ = chord;
}

}  // namespace style_engine
