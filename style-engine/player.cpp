/*
 * Builds the two halves of the style player over shared rings, and carries out the GUI half's
 * work: queueing control messages and sorting the replies that come back. Each reply factory sets
 * a tag and the fields that go with it, leaving the rest at their defaults, and the draining loop
 * reads only the fields its tag names.
 */
#include "style-engine/player.h"

namespace style_engine {

FromPlayer FromPlayer::returned(std::unique_ptr<StyleData> data) {
  FromPlayer reply;
  reply.tag = RETURNED_DATA;
  reply.data = std::move(data);
  return reply;
}

FromPlayer FromPlayer::learned(learn::Action action, learn::Trigger trigger) {
  FromPlayer reply;
  reply.tag = LEARNED_TRIGGER;
  reply.action = action;
  reply.trigger = trigger;
  return reply;
}

FromPlayer FromPlayer::recorded(RecordedNote note) {
  FromPlayer reply;
  reply.tag = RECORDED_NOTE;
  reply.note = note;
  return reply;
}

FromPlayer FromPlayer::acmp_switched(AcmpSwitch acmp) {
  FromPlayer reply;
  reply.tag = ACMP_SWITCHED;
  reply.acmp = acmp;
  return reply;
}

StyleControl::StyleControl(const PlayerRings& rings)
    : control_(rings.control), replies_(rings.replies), status_(rings.status), external_(std::in_place, rings.external) {}

bool StyleControl::send(ToPlayer message) {
  if (control_->push(std::move(message))) return true;
  // A refused message stays ours: any style data in it is released here, on leaving.
  status_->dropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void StyleControl::collect_garbage() {
  while (std::optional<FromPlayer> reply = replies_->pop()) {
    switch (reply->tag) {
      case FromPlayer::RETURNED_DATA: reply->data.reset(); break;
      case FromPlayer::LEARNED_TRIGGER: learned.emplace_back(reply->action, reply->trigger); break;
      case FromPlayer::RECORDED_NOTE: recorded.push_back(reply->note); break;
      // A later switch overwrites an earlier one not yet taken; its count is a running total, so
      // none goes uncounted.
      case FromPlayer::ACMP_SWITCHED: acmp_switched = reply->acmp; break;
      default: return;
    }
  }
}

bool StyleControl::audition(u8 part_channel, u32 voice, u8 key, u8 velocity, u32 length) {
  to_player::Audition message;
  // Needs a channel of 8-15: 10 becomes part 2, while 7 would wrap to 255.
  message.part = u8(part_channel - 8);
  message.key = key;
  message.velocity = velocity;
  // For example, 0x05700801 has bit 0 set and gives bank 8/112, program 5.
  if ((voice & 1) != 0)
    message.voice = PartVoice::of({u8(voice >> 8 & 0x7F), u8(voice >> 16 & 0x7F), u8(voice >> 24 & 0x7F)});
  message.length = length;
  return send(message);
}

// The exchange empties the member; a plain move would leave the optional engaged, and a second
// call would get a moved-from receiver.
std::optional<engine::queue::MidiReceiver> StyleControl::take_external() { return std::exchange(external_, std::nullopt); }

Player::Player(const PlayerRings& rings)
    : control_(rings.control), replies_(rings.replies), external_(rings.external), status_(rings.status) {
  for (u8 part = 0; part < 8; ++part) outputs_[part] = {true, 0, u8(8 + part)};
}

Player::~Player() = default;

std::pair<StyleControl, Player> player() {
  // Both halves copy the shared pointers, so the rings outlive this local.
  const PlayerRings rings;
  return {StyleControl(rings), Player(rings)};
}

}  // namespace style_engine
