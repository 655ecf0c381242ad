// The style player's live MIDI input: learning, triggers, the chord zone, the right-hand and record part,
// and thru to the external output. Runs on the audio thread before the block's render.
#include <algorithm>
#include <cmath>

#include "style-engine/midi_status.h"
#include "style-engine/player.h"

namespace style_engine {

namespace {

using namespace status;
constexpr u8 SUSTAIN = 64;

// The slot whose bound trigger the message matches, first in slot order.
std::optional<std::size_t> matching_slot(const std::array<learn::Trigger, learn::SLOTS>& triggers, u8 kind,
                                         u8 channel, u8 number) {
  u8 trigger_kind = 0;
  switch (kind) {
    case CONTROLLER: trigger_kind = learn::Trigger::CONTROLLER; break;
    case PROGRAM: trigger_kind = learn::Trigger::PROGRAM; break;
    case NOTE_ON:
    case NOTE_OFF: trigger_kind = learn::Trigger::NOTE; break;
    default: return std::nullopt;
  }
  const learn::Trigger wanted{trigger_kind, channel, number};
  for (std::size_t slot = 0; slot < triggers.size(); ++slot)
    if (triggers[slot] == wanted) return slot;
  return std::nullopt;
}

// The trigger kind a message gives while an action is being learned, when it qualifies.
std::optional<u8> learnable(u8 kind, u8 data2) {
  if (kind == NOTE_ON && data2 > 0) return learn::Trigger::NOTE;
  if (kind == PROGRAM) return learn::Trigger::PROGRAM;
  if (kind == CONTROLLER && data2 >= 64) return learn::Trigger::CONTROLLER;
  return std::nullopt;
}

}  // namespace

bool Player::is_trigger(u8 status, u8 data1, u8 data2) const {
  const u8 kind = status & 0xF0;
  if (learning_.kind != NOT_LEARNING && learnable(kind, data2)) return true;
  return matching_slot(triggers_, kind, status & 0x0F, data1).has_value();
}

bool Player::midi_in(u8 status, u8 data1, u8 data2) {
  // Only channel messages with proper data bytes.
  if (status < NOTE_OFF || status >= 0xF0 || data1 > 127 || data2 > 127) return false;
  const u8 kind = status & 0xF0;
  const u8 channel = status & 0x0F;
  const u8 key = data1;

  // 1. Learning.
  if (learning_.kind != NOT_LEARNING) {
    if (const auto trigger_kind = learnable(kind, data2)) {
      learn_trigger(*trigger_kind, channel, data1);
      return true;
    }
  }
  // 2. Triggers.
  if (fire_trigger(kind, channel, data1, data2)) return true;

  // 3. Controllers, channel pressure and pitch bend go to the part the keys play.
  if (kind == CONTROLLER || kind == CHANNEL_PRESSURE || kind == PITCH_BEND) {
    const auto part = target_part();
    if (!part || !outputs_[*part - 8].enabled) return thru(kind, data1, data2);
    const u8 index = u8(*part - 8);
    if (!queue_right_hand(part_dest(index), kind, data1, data2)) {
      if (kind == CONTROLLER && data1 == SUSTAIN && data2 < 64) {
        kept_pedal_[index] = part_dest(index);
        any_kept_ = true;
      } else {
        ++dropped_;
      }
    }
    return true;
  }

  // 4. Keys pressed: the chord zone, the part, or thru.
  if (kind == NOTE_ON && data2 > 0) {
    if (takes_for_chord(key)) return chord_key_on(key);
    const auto part = target_part();
    if (!part) return thru(kind, data1, data2);
    const u8 index = u8(*part - 8);
    if (outputs_[index].enabled) {
      Dest& held = key_dest_[key];
      if (held.set && !queue_right_hand(held, NOTE_OFF, key, 0)) keep_release(held, key);
      if (!queue_right_hand(part_dest(index), NOTE_ON, key, data2)) ++dropped_;
      held = part_dest(index);
    }
    push_rec(key, data2);
    return true;
  }

  // 5. Keys released, along the path their note-on took.
  if (kind == NOTE_OFF || kind == NOTE_ON) return release_key(key);

  // 6. Program changes and polyphonic pressure.
  return thru(kind, data1, data2);
}

bool Player::release_key(u8 key) {
  if (zone_of_[key] != 0) {
    u8& held = zone_.keys[zone_of_[key] - 1];
    if (held > 0) --held;
    zone_of_[key] = 0;
    if (zone_count_ > 0) --zone_count_;
    if (!chord_memory_ && acmp_ && zone_count_ == 0) change_ = ChordChange::Cleared;
    return true;
  }
  if (thru_of_[key] != 0) {
    push_external(u8(NOTE_OFF | (thru_of_[key] - 1)), key, 0);
    thru_of_[key] = 0;
    return true;
  }
  if (key_dest_[key].set) {
    if (!queue_right_hand(key_dest_[key], NOTE_OFF, key, 0)) keep_release(key_dest_[key], key);
    key_dest_[key] = {};
    push_rec(key, 0);
    return true;
  }
  return false;
}

void Player::release_keys() {
  for (u8 key = 0; key < 128; ++key) release_key(key);
}

void Player::learn_trigger(u8 trigger_kind, u8 channel, u8 number) {
  const learn::Trigger trigger{trigger_kind, channel, number};
  for (learn::Trigger& slot : triggers_)
    if (slot == trigger) slot = learn::Trigger{};
  triggers_[learn::slot_of(learning_)] = trigger;
  reply(FromPlayer::learned(learning_, trigger));
  learning_ = {NOT_LEARNING, 0};
}

bool Player::fire_trigger(u8 kind, u8 channel, u8 data1, u8 data2) {
  const auto slot = matching_slot(triggers_, kind, channel, data1);
  if (!slot) return false;
  const bool fires = kind == CONTROLLER ? data2 >= 64 : kind == PROGRAM || (kind == NOTE_ON && data2 > 0);
  if (fires) queue_action(learn::TRIGGER_SLOTS[*slot]);
  return true;
}

void Player::queue_action(learn::Action action) {
  if (action_count_ < ACTION_QUEUE) actions_[action_count_++] = action;
  else ++dropped_;
}

bool Player::queue_right_hand(Dest dest, u8 kind, u8 data1, u8 data2) {
  if (right_hand_count_ >= RIGHT_HAND_QUEUE) return false;
  right_hand_[right_hand_count_++] = {dest, kind, data1, data2};
  return true;
}

void Player::keep_release(Dest dest, u8 key) {
  kept_off_[key & 0x7F] = dest;
  any_kept_ = true;
}

void Player::emit_kept_releases() {
  for (u8 key = 0; key < 128; ++key) {
    if (!kept_off_[key].set) continue;
    emit(kept_off_[key], 0, NOTE_OFF, key, 0);
    kept_off_[key] = {};
  }
  for (u8 part = 0; part < 8; ++part) {
    if (!kept_pedal_[part].set) continue;
    emit(kept_pedal_[part], 0, CONTROLLER, SUSTAIN, 0);
    kept_pedal_[part] = {};
  }
  any_kept_ = false;
}

bool Player::takes_for_chord(u8 key) const {
  if (!acmp_) return false;
  const auto part = target_part();
  if (part && (*part == 8 || *part == 9)) return false;
  return std::clamp(int(key) - transpose_, 0, 127) <= split_;
}

bool Player::chord_key_on(u8 key) {
  const u8 zone_key = u8(std::clamp(int(key) - transpose_, 0, 127));
  if (zone_of_[key] != 0) {
    u8& held = zone_.keys[zone_of_[key] - 1];
    if (held > 0) --held;
    if (zone_count_ > 0) --zone_count_;
  }
  if (zone_.keys[zone_key] < 255) ++zone_.keys[zone_key];
  ++zone_count_;
  zone_of_[key] = u8(zone_key + 1);
  if (auto found = zone_.recognize(fingering_)) {
    found->root = u8(chord::mod12(found->root + transpose_));
    found->bass = u8(chord::mod12(found->bass + transpose_));
    set_chord(*found);
  }
  if (sync_armed_ && !playing_) start_request_ = true;
  return true;
}

bool Player::thru(u8 kind, u8 data1, u8 data2) {
  if (!thru_on_) return false;
  push_external(u8(kind | thru_channel_), data1, data2);
  if (kind == NOTE_ON && data2 > 0) thru_of_[data1 & 0x7F] = u8(thru_channel_ + 1);
  return true;
}

void Player::push_external(u8 status, u8 data1, u8 data2) {
  // Stamp 0: the output thread sends it on its next pass.
  if (!external_->push({0, {0, status, u8(data1 & 0x7F), u8(data2 & 0x7F)}})) ++dropped_;
}

std::optional<u8> Player::target_part() const {
  if (record_mode_ != to_player::Record::OFF) return record_part_;
  return right_hand_part();
}

std::optional<u8> Player::right_hand_part() const {
  if (!right_hand_on_) return std::nullopt;
  return right_hand_part_;
}

Player::Dest Player::part_dest(u8 part) const {
  const PartOutputState& out = outputs_[part & 7];
  return {true, out.port, out.channel};
}

void Player::push_rec(u8 key, u8 velocity) {
  if (!playing_ || record_mode_ == to_player::Record::OFF) return;
  double tick = position_ + double(input_offset) * ticks_per_sample_;
  u32 pass = pass_;
  if (data_ && current_ < data_->patterns.size()) {
    const double length = double(data_->patterns[current_].length);
    if (length > 0 && tick >= length) {
      tick -= length;
      ++pass;
    }
  }
  reply(FromPlayer::recorded({u64(std::trunc(tick + 0.000001)), pass, key, velocity}));
}

}  // namespace style_engine
