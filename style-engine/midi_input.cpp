// The style player's live MIDI input: learning, triggers, the chord zone, the right-hand and record part,
// and thru to the external output. Runs on the audio thread before the block's render.
#include <algorithm>
#include <cmath>

#include "style-engine/midi_status.h"
#include "style-engine/player.h"

namespace style_engine {

namespace {

using namespace status;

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

// The trigger kind a message gives while an action is being learned, when it qualifies: a key struck, a program
// change, or a controller pressed (`pressed`, by the rule of engine::event::ControllerPress).
std::optional<u8> learnable(u8 kind, u8 data2, bool pressed) {
  if (kind == NOTE_ON && data2 > 0) return learn::Trigger::NOTE;
  if (kind == PROGRAM) return learn::Trigger::PROGRAM;
  if (kind == CONTROLLER && pressed) return learn::Trigger::CONTROLLER;
  return std::nullopt;
}

}  // namespace

bool Player::is_trigger(u8 status, u8 data1, u8 data2) const {
  const u8 kind = status & 0xF0;
  if (learning_.kind != NOT_LEARNING && learnable(kind, data2, presses_.would_press(status, data1, data2))) return true;
  return matching_slot(triggers_, kind, status & 0x0F, data1) && !passed_.would_go_on(status, data1, data2);
}

bool Player::midi_in(u8 status, u8 data1, u8 data2) {
  std::uint32_t message = engine::event::pack(status, data1, data2);
  return midi_in(message);
}

bool Player::midi_in(std::uint32_t& message) {
  const u8 status = engine::event::packed_status(message), data1 = engine::event::packed_data1(message),
           data2 = engine::event::packed_data2(message);
  // Only channel messages with proper data bytes.
  if (status < NOTE_OFF || status >= 0xF0 || data1 > 127 || data2 > 127) return false;
  const u8 kind = status & 0xF0;
  const u8 channel = status & 0x0F;
  const u8 key = data1;
  // Every controller value is followed, so that the rest of a press and its lift are never taken for a new press.
  const bool pressed = presses_.follow(status, data1, data2);

  // 1. Learning.
  if (learning_.kind != NOT_LEARNING) {
    if (const auto trigger_kind = learnable(kind, data2, pressed)) {
      learn_trigger(*trigger_kind, channel, data1);
      passed_.taken(status, data1, data2);  // the rest of the press learned from is the trigger's
      return true;
    }
  }
  // 2. Triggers. A release whose press went past them before they were bound goes on where the press went.
  const auto slot = matching_slot(triggers_, kind, channel, data1);
  if (slot && !passed_.goes_on(status, data1, data2)) {
    fire_trigger(*slot, kind, data2, pressed);
    return true;
  }
  passed_.passed(status, data1, data2);

  // 3. Controllers, channel pressure and pitch bend go to the part the keys play.
  if (kind == CONTROLLER || kind == CHANNEL_PRESSURE || kind == PITCH_BEND)
    return play_control(status, data1, data2, message);

  // 4. Keys pressed: the chord zone, the part, or thru.
  if (kind == NOTE_ON && data2 > 0) {
    if (takes_for_chord(key)) return chord_key_on(key);
    const auto part = target_part();
    if (!part) return thru(kind, data1, data2);
    const u8 index = u8(*part - 8);
    if (outputs_[index].enabled) {
      Dest& held = key_dest_[key];
      if (held.set) queue_right_hand(held, NOTE_OFF, key, 0);
      queue_right_hand(part_dest(index), NOTE_ON, key, data2);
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
    queue_right_hand(key_dest_[key], NOTE_OFF, key, 0);
    key_dest_[key] = {};
    push_rec(key, 0);
    return true;
  }
  return false;
}

void Player::release_keys(bool centre_wheels) {
  for (u8 key = 0; key < 128; ++key) release_key(key);
  if (!centre_wheels) return;
  for (InputTrail& trail : trails_) {
    trail.centre_wheel([&](std::size_t place, u8 channel, u8 data1, u8 data2) {
      if (place != ROUTER_PLACE) reach(place, channel, PITCH_BEND, data1, data2);
    });
  }
}

void Player::learn_trigger(u8 trigger_kind, u8 channel, u8 number) {
  const learn::Trigger trigger{trigger_kind, channel, number};
  for (learn::Trigger& slot : triggers_)
    if (slot == trigger) slot = learn::Trigger{};
  triggers_[learn::slot_of(learning_)] = trigger;
  reply(FromPlayer::learned(learning_, trigger));
  learning_ = {NOT_LEARNING, 0};
}

// A controller fires once per press; the rest of the press and its lift are taken without an action.
void Player::fire_trigger(std::size_t slot, u8 kind, u8 data2, bool pressed) {
  const bool fires = kind == CONTROLLER ? pressed : kind == PROGRAM || (kind == NOTE_ON && data2 > 0);
  if (fires) queue_action(learn::TRIGGER_SLOTS[slot]);
}

void Player::follow_taken(u8 status, u8 data1, u8 data2) {
  if (data1 <= 127 && data2 <= 127) presses_.follow(status, data1, data2);
}

void Player::queue_action(learn::Action action) {
  if (action_count_ < ACTION_QUEUE) actions_[action_count_++] = action;
  else ++dropped_;
}

// The keyboard's controllers, channel pressure and pitch bend go to the part the keys play, else thru, else the
// router. A pedal's lift and the wheel's centre also reach every place the press or the bend went since, whatever
// the keys part, its output and thru are by now, as the trail gives them there; with the router among them the
// message is left to the engine as the trail gives it there, and the engine's router follows it to where it went.
bool Player::play_control(u8 status, u8 data1, u8 data2, std::uint32_t& message) {
  const u8 kind = status & 0xF0, channel = status & 0x0F;
  InputTrail::Places sent{};
  bool consumed = true;
  const auto part = target_part();
  if (part && outputs_[*part - 8].enabled) {
    const Dest dest = part_dest(u8(*part - 8));
    queue_right_hand(dest, kind, data1, data2);
    if (const auto place = output_place(dest.port)) sent = InputTrail::at(*place, dest.channel);
  } else if (thru(kind, data1, data2)) {
    sent = InputTrail::at(EXTERNAL_PLACE, thru_channel_);
  } else {
    sent = InputTrail::at(ROUTER_PLACE, channel);
    consumed = false;
  }
  trails_[channel].follow(status, data1, data2, sent, [&](std::size_t place, u8 place_channel, u8 d1, u8 d2) {
    if (place != ROUTER_PLACE) {
      reach(place, place_channel, kind, d1, d2);
    } else {
      consumed = false;
      message = engine::event::pack(status, d1, d2);
    }
  });
  return consumed;
}

// A place a lift or the centre missed gets it by the path that reaches it: thru's channel of the external output
// at once, as thru sends, any other through the right-hand queue, as a part's output gets it.
void Player::reach(std::size_t place, u8 channel, u8 kind, u8 data1, u8 data2) {
  if (place == EXTERNAL_PLACE && thru_on_ && channel == thru_channel_) push_external(u8(kind | channel), data1, data2);
  else queue_right_hand(dest_of(place, channel), kind, data1, data2);
}

// Queues a message for the next render. A full queue keeps a release for its place, to follow the queue; anything
// else is lost and counted.
void Player::queue_right_hand(Dest dest, u8 kind, u8 data1, u8 data2) {
  if (right_hand_count_ < RIGHT_HAND_QUEUE) {
    right_hand_[right_hand_count_++] = {dest, kind, data1, data2};
    return;
  }
  if (!engine::event::lets_go(kind, data1, data2) || !keep(dest, kind, data1, data2)) ++dropped_;
}

bool Player::keep(Dest dest, u8 kind, u8 data1, u8 data2) {
  const auto place = output_place(dest.port);
  if (!place) return false;
  Kept& kept = kept_[*place][dest.channel & 0x0F];
  if (kind == PITCH_BEND) {
    kept.rest.centre();
  } else if (kind == CONTROLLER) {
    if (!kept.rest.set(data1, data2)) return false;
  } else {
    kept.note_offs.set(data1 & 0x7F);
  }
  any_kept_ = true;
  return true;
}

void Player::emit_kept_releases() {
  for (std::size_t place = 0; place < kept_.size(); ++place) {
    for (u8 channel = 0; channel < 16; ++channel) {
      Kept& kept = kept_[place][channel];
      const Dest dest = dest_of(place, channel);
      kept.rest.send(
          [&] {
            if (kept.note_offs.any())
              for (u8 key = 0; key < 128; ++key)
                if (kept.note_offs.test(key)) emit(dest, 0, NOTE_OFF, key, 0);
          },
          [&](u8 kind, u8 data1, u8 data2) { emit(dest, 0, kind, data1, data2); });
      kept = {};
    }
  }
  any_kept_ = false;
}

Player::Dest Player::dest_of(std::size_t place, u8 channel) {
  return {true, place == EXTERNAL_PLACE ? EXTERNAL_PORT : u8(place), u8(channel & 0x0F)};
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
  return {true, out.port, out.channel, u8(part & 7)};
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
