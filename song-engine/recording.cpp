// The song player's recording: starting and ending takes, played input, and the step-recording input.

#include <algorithm>
#include <cmath>
#include <utility>

#include "song-engine/player.h"

namespace song_engine {

namespace {

using engine::event::packed_data1;
using engine::event::packed_data2;
using engine::event::packed_status;

u64 whole_ticks(double position) { return position > 0 ? u64(std::min(position, 1.8e19)) : 0; }

}  // namespace

void Player::start_recording(u8 mode, const to_player::RecordWhole& m) {
  if (recording()) end_take();
  take_started_ = false;
  count_in_left_ = count_in_total_ = 0;
  record_ = {mode,        m.punch_in, m.punch_out, m.armed, m.replace != 0, u8(m.right_track & 0x0F),
             u8(m.left_track & 0x0F), m.count_in_bars};
  recorded_ = {};
  recorded_controls_ = {};
  early_count_ = early_pedal_values_ = 0;
  pedals_down_unseen();
  pass_ = 0;
  if (playing_) {
    begin_take();
    return;
  }
  if (!data_) {
    record_.mode = RECORD_OFF;
    return;
  }
  // From the start of the bar, after a count-in of at most two bars.
  const BarGrid grid = data_->grid_at(position_);
  const double bars = std::floor((position_ - double(grid.tick)) / double(grid.bar) + 0.000000001);
  position_ = std::max(0.0, double(grid.tick) + bars * double(grid.bar));
  next_ = data_->first_at(position_);
  const double count_in = double(std::min<u8>(m.count_in_bars, 2)) * double(grid.bar);
  if (count_in > 0) {
    count_in_left_ = count_in_total_ = count_in;
    return;
  }
  start_playing();
  begin_take();
}

void Player::end_take() {
  record_.mode = RECORD_OFF;
  send_rec(rec::TakeEnd{pass_, whole_ticks(position_)});
}

void Player::begin_take() {
  take_started_ = true;
  const u64 tick = whole_ticks(position_);
  send_rec(rec::TakeStart{tick});
  // The controls played in the count-in's last beat before it are the take's first.
  for (std::size_t i = 0; i < early_count_; ++i) push_rec(0, tick, early_[i].track, early_[i].message, rec::PLAYER);
  early_count_ = early_pedal_values_ = 0;
}

// A control played before the take began, per track and control in the order first played: its last value, and a
// pedal every value while there is room for it, else its latest in place of its last.
void Player::keep_for_take(u8 track, std::uint32_t message) {
  const u8 kind = packed_status(message) & 0xF0;
  const bool pedal = kind == 0xB0 && engine::event::pedal_index(packed_data1(message));
  const auto same = [&](const EarlyControl& e) {
    return e.track == track && (packed_status(e.message) & 0xF0) == kind &&
           (kind != 0xB0 || packed_data1(e.message) == packed_data1(message));
  };
  const auto kept = std::find_if(early_.rbegin() + std::ptrdiff_t(early_.size() - early_count_), early_.rend(), same);
  const bool further = kept != early_.rend();
  if (further && !(pedal && early_pedal_values_ < EARLY_PEDAL_VALUES)) {
    kept->message = message;
    return;
  }
  if (early_count_ == early_.size()) return;
  early_pedal_values_ += further ? 1 : 0;
  early_[early_count_++] = {track, message};
}

// A pedal down when the take begins or lets go of it is a press the take did not see go down.
void Player::pedals_down_unseen() {
  for (auto& hand : keyboard_pedals_)
    for (KeyboardPedal& pedal : hand) pedal.unseen.begin(pedal.value);
}

void Player::record_input(std::uint32_t message, std::uint32_t offset, u8 hand) {
  const u8 status = packed_status(message), value = packed_data2(message) & 0x7F;
  const auto pedal =
      (status & 0xF0) == 0xB0 ? engine::event::pedal_index(packed_data1(message) & 0x7F) : std::nullopt;
  if (!pedal) {
    take_input(message, offset, hand);
    return;
  }
  // The rest of a press the take did not see go down is not recorded, up to its lift to 0: it would be taken for a
  // press where the take hears it. A value the take does not record begins such a press.
  KeyboardPedal& foot = keyboard_pedals_[hand == LEFT_HAND ? 1 : 0][*pedal];
  foot.value = value;
  if (foot.unseen.continues(value)) return;
  if (!take_input(message, offset, hand)) foot.unseen.begin(value);
}

// Played input into the take; false when the take does not take it, nor keeps it for its start.
bool Player::take_input(std::uint32_t message, std::uint32_t offset, u8 hand) {
  const u8 status = packed_status(message), kind = status & 0xF0, data1 = packed_data1(message),
           data2 = packed_data2(message);
  if (!recording() || status < 0x80 || status >= 0xF0 || kind == 0xC0) return false;
  const u8 track = hand == LEFT_HAND ? record_.left_track : record_.right_track;
  const bool note = kind == 0x80 || kind == 0x90 || kind == 0xA0;
  // A note's key without the transpose its note-on had; drum tracks keep theirs.
  const auto key = note ? recorded_keys_.recorded(track, kind, data1, data2, is_drum(track) ? 0 : transpose_)
                        : std::nullopt;
  u64 tick = 0;
  u32 pass = pass_;
  if (playing_) {
    const TakePlace at = place(position_, ticks_per_sample_, pass_, double(offset));
    pass = at.pass;
    tick = at.tick;
  } else {
    // Before the take: only in the last beat of the count-in, at the take's first tick.
    const double beat = data_ ? double(data_->grid_at(position_).beat) : 480.0;
    if (!(count_in_left_ > 0 && count_in_left_ <= beat)) return false;
    tick = whole_ticks(position_);
    pass = 0;
    if (kind == 0x90 && data2 > 0 && !take_started_) begin_take();
    if (!note && !take_started_) {
      keep_for_take(track, engine::event::pack(kind, data1 & 0x7F, data2 & 0x7F));
      return true;
    }
  }
  if (note) return key && push_rec(pass, tick, track, engine::event::pack(kind, *key, data2 & 0x7F), rec::PLAYER);
  return push_rec(pass, tick, track, engine::event::pack(kind, data1 & 0x7F, data2 & 0x7F), rec::PLAYER);
}

// A moment `samples` after a block start at `position`, at the block's rate. At or after the loop end, when the block
// began before it, it is in the next pass from the loop start. A moment a millionth of a tick short of a tick or the
// loop end is at it: what is due there is not put a tick early by rounding.
Player::TakePlace Player::place(double position, double ticks_per_sample, u32 pass, double samples) const {
  double at = position + samples * ticks_per_sample + 0.000001;
  if (loop_.active() && position < double(loop_.end) && double(loop_.end) <= at) {
    at = at - double(loop_.end) + double(loop_.start);
    ++pass;
  }
  return {pass, whole_ticks(at)};
}

void Player::send_played(u8 by, u8 track, u8 kind, u8 data1, u8 data2, u32 pass, u64 tick) {
  if (by == rec::BAND) send_rec(rec::BandMidi{track, kind, data1, data2, pass, tick});
  else send_rec(rec::Midi{track, kind, data1, data2, pass, tick});
}

bool Player::push_rec(u32 pass, u64 tick, u8 track, std::uint32_t message, u8 by) {
  track &= 0x0F;
  by = by == rec::BAND ? rec::BAND : rec::PLAYER;
  if (!recording() || !take_started_ || (record_.armed >> track & 1) == 0) return false;
  const u8 kind = packed_status(message) & 0xF0, data1 = packed_data1(message) & 0x7F, data2 = packed_data2(message);
  const bool punch = record_.mode == RECORD_PUNCH;
  u8& open = recorded_[by][track][data1];
  engine::event::HeldControls& held = recorded_controls_[by][track];
  const auto pedal = kind == 0xB0 ? engine::event::pedal_index(data1) : std::nullopt;
  if (kind == 0x80 || (kind == 0x90 && data2 == 0)) {
    // A release is recorded whenever its note-on was, also after the punch out.
    if (open == 0) return false;
    --open;
  } else if (punch && !in_punch(tick) && !(pedal && held.holds(*pedal)) && !(kind == 0xE0 && held.bent())) {
    // So is a pedal until it is fully up and the wheel until it is centred, when the take holds them: the take
    // ends them at the punch out.
    return false;
  } else if (kind == 0x90 && open < 255) {
    ++open;
  } else if (kind == 0xB0 || kind == 0xE0) {
    held.follow(kind, data1, data2);
  }
  send_played(by, track, kind, data1, data2, pass, tick);
  return true;
}

void Player::release_keys(bool centre_wheels) {
  // What the take holds ends where the slots let it go, in the order of every release: the notes, the pedals, the
  // wheel where it is centred.
  const bool taking = recording() && take_started_;
  const u64 tick = whole_ticks(position_);
  for (const u8 by : {rec::PLAYER, rec::BAND}) {
    for (u8 track = 0; track < 16; ++track) {
      engine::event::HeldControls& held = recorded_controls_[by][track];
      engine::event::ChannelRelease release;
      for (std::size_t p = 0; p < engine::event::PEDALS.size(); ++p)
        if (held.holds(p)) release.lift(p);
      // The band's wheel is the style's, which no input bends.
      if (centre_wheels && by == rec::PLAYER && held.bent()) release.centre();
      release.send(
          [&] {
            for (u8 key = 0; key < 128; ++key) {
              u8& open = recorded_[by][track][key];
              if (taking)
                for (u8 n = 0; n < open; ++n) send_played(by, track, 0x80, key, 0, pass_, tick);
              open = 0;
            }
          },
          [&](u8 kind, u8 data1, u8 data2) {
            push_rec(pass_, tick, track, engine::event::pack(kind, data1, data2), by);
            held.follow(kind, data1, data2);
          });
    }
  }
  // A pedal kept for the take is let go there: its first place holds the lift, its further values go; so is a bent
  // wheel where a lost input centres it.
  std::array<u8, 16> lifted{};  // per track, bit p: PEDALS[p]
  std::size_t kept = 0;
  for (std::size_t i = 0; i < early_count_; ++i) {
    EarlyControl control = early_[i];
    const u8 kind = packed_status(control.message) & 0xF0, number = packed_data1(control.message);
    if (kind == 0xB0) {
      if (const auto pedal = engine::event::pedal_index(number)) {
        const auto bit = u8(1u << *pedal);
        if ((lifted[control.track & 0x0F] & bit) != 0) continue;
        lifted[control.track & 0x0F] |= bit;
        control.message = engine::event::pack(0xB0, number, 0);
      }
    }
    if (kind == 0xE0 && centre_wheels) control.message = engine::event::pack(0xE0, 0x00, 0x40);
    early_[kept++] = control;
  }
  early_count_ = kept;
  early_pedal_values_ = 0;
  // The feet stay where they were: what the pedals send next is the rest of a press the take let go.
  pedals_down_unseen();
  if (step_mode_) send_rec(rec::StepKey::release_all());
}

void Player::send_rec(const RecMsg& message) {
  if (!recording_->push(message)) ++lost_;
}

bool Player::step_control(std::uint32_t message) {
  using to_player::StepTrigger;
  const u8 status = packed_status(message), kind = status & 0xF0, channel = status & 0x0F,
           number = packed_data1(message) & 0x7F, value = packed_data2(message);
  // What goes on is followed, so that a release whose press went on before step entry took it goes on too.
  const auto pass = [&] {
    passed_.passed(status, number, value);
    return false;
  };
  // So is every controller value, so that the rest of a press and its lift are never taken for a new press.
  const bool pressed = presses_.follow(status, number, value);
  if (learning_ != NOT_LEARNING) {
    u8 learned = StepTrigger::NONE;
    if (kind == 0x90 && value > 0) learned = StepTrigger::NOTE;
    else if (kind == 0xC0) learned = StepTrigger::PROGRAM;
    else if (kind == 0xB0 && pressed) learned = StepTrigger::CONTROLLER;
    if (learned != StepTrigger::NONE) {
      const StepTrigger trigger{learned, channel, number};
      const u8 slot = std::exchange(learning_, NOT_LEARNING);
      // A message never fires two actions.
      for (auto& t : step_triggers_)
        if (t == trigger) t = StepTrigger{};
      step_triggers_[slot] = trigger;
      send_rec(rec::TriggerLearned{slot, learned, channel, number});
      passed_.taken(status, number, value);  // the rest of the press learned from is the trigger's
      return true;
    }
  }
  if (!step_mode_) return pass();
  u8 wanted = StepTrigger::NONE;
  if (kind == 0xB0) wanted = StepTrigger::CONTROLLER;
  else if (kind == 0xC0) wanted = StepTrigger::PROGRAM;
  else if (kind == 0x80 || kind == 0x90) wanted = StepTrigger::NOTE;
  else return pass();
  const auto match = std::find(step_triggers_.begin(), step_triggers_.end(), StepTrigger{wanted, channel, number});
  if (match == step_triggers_.end()) return pass();
  // The lift or note-off of a press that went on before step entry came on goes where the press went.
  if (passed_.goes_on(status, number, value)) return false;
  // A controller fires once per press, the rest of the press and its lift are taken without an action; so is a
  // note trigger's note-off.
  if (kind == 0xB0 && !pressed) return true;
  if (kind == 0x80 || (kind == 0x90 && value == 0)) return true;
  send_rec(rec::StepAction{u8(match - step_triggers_.begin())});
  return true;
}

void Player::step_key(std::uint32_t message) {
  const u8 status = packed_status(message);
  if (!step_mode_ || playing_ || recording() || count_in_left_ > 0 || status < 0x80 || status > 0x9F) return;
  send_rec(rec::StepKey{status, packed_data1(message), packed_data2(message)});
}

}  // namespace song_engine
