/*
 * Writes a channel's setup (controllers and voice) into a track's event list and reads it back.
 * Writing limits the values, removes the events each given field replaces, then inserts new ones
 * ahead of the notes. Reading walks the list in order, so the bank controllers must stand before
 * their program change, and the writer inserts them that way.
 */
#include "sty-format/edit.h"

#include <algorithm>

namespace sty_format::edit {

namespace {

// Covers note-off (8x) and note-on (9x) on every channel.
bool is_note(const smf::TrackEvent& event) {
  const auto* channel = event.channel();
  return channel != nullptr && channel->status >= 0x80 && channel->status <= 0x9F;
}

bool is_controller(const smf::TrackEvent& event, u8 channel, u8 number) {
  const auto* c = event.channel();
  return c != nullptr && c->status == (0xB0 | channel) && c->data1 == number;
}

bool is_program(const smf::TrackEvent& event, u8 channel) {
  const auto* c = event.channel();
  return c != nullptr && c->status == (0xC0 | channel);
}

template <typename Matches>
void remove_events(std::vector<smf::TrackEvent>& events, std::uint64_t tick, bool everywhere, Matches matches) {
  std::erase_if(events, [&](const smf::TrackEvent& e) { return (everywhere || e.tick == tick) && matches(e); });
}

// Before the first event later than tick or the first note, else at the end.
void insert_event(std::vector<smf::TrackEvent>& events, smf::TrackEvent event) {
  // Events of the same tick that are not notes are passed over, so successive inserts at one tick
  // keep the order of the calls.
  const auto at = std::find_if(events.begin(), events.end(),
                               [&](const smf::TrackEvent& e) { return e.tick > event.tick || is_note(e); });
  events.insert(at, std::move(event));
}

}  // namespace

ChannelSetup limited_to_data_bytes(ChannelSetup setup) {
  const auto limit = [](u8& value) { value = std::min<u8>(value, 127); };
  if (setup.voice) {
    limit(setup.voice->msb);
    limit(setup.voice->lsb);
    limit(setup.voice->program);
  }
  for (const auto& [number, member] : kSetupControllers)
    if (auto& value = setup.*member) limit(*value);
  return setup;
}

void write_setup(std::vector<smf::TrackEvent>& events, std::uint64_t tick, u8 channel, const ChannelSetup& given,
                 bool everywhere) {
  // A value beyond a data byte is written as the highest one, not as another voice.
  const ChannelSetup setup = limited_to_data_bytes(given);
  // Keeps the channel out of the status byte's upper half, where it would change the message type:
  // 17 becomes 1.
  channel &= 0x0F;
  for (const auto& [number, field] : kSetupControllers) {
    const auto& value = setup.*field;
    // A field without a value leaves its existing events as they are.
    if (!value) continue;
    remove_events(events, tick, everywhere, [&](const smf::TrackEvent& e) { return is_controller(e, channel, number); });
    insert_event(events, channel_event(tick, u8(0xB0 | channel), number, *value));
  }
  if (setup.voice) {
    // The old bank controllers go together with the program change, so none is left to alter the
    // bank of the new voice.
    remove_events(events, tick, everywhere, [&](const smf::TrackEvent& e) {
      return is_program(e, channel) || is_controller(e, channel, 0) || is_controller(e, channel, 32);
    });
    insert_event(events, channel_event(tick, u8(0xB0 | channel), 0, setup.voice->msb));
    insert_event(events, channel_event(tick, u8(0xB0 | channel), 32, setup.voice->lsb));
    insert_event(events, channel_event(tick, u8(0xC0 | channel), setup.voice->program));
  }
}

// The last value of a controller wins. Bank bytes are held until a program change: controller 0 =
// 8, controller 32 = 3, then program 5 gives voice 8/3/5, while a bank without a program change
// gives no voice. With a tick given, bank bytes at other ticks do not count.
ChannelSetup setup_of(const std::vector<smf::TrackEvent>& events, u8 channel, std::optional<std::uint64_t> at) {
  ChannelSetup setup;
  u8 msb = 0;
  u8 lsb = 0;
  for (const auto& event : events) {
    const auto* c = event.channel();
    if (c == nullptr || (c->status & 0x0F) != channel || (at && event.tick != *at)) continue;
    if ((c->status & 0xF0) == 0xC0) {
      setup.voice = Voice{msb, lsb, u8(c->data1 & 0x7F)};
      continue;
    }
    if ((c->status & 0xF0) != 0xB0) continue;
    if (c->data1 == 0) msb = c->data2 & 0x7F;
    if (c->data1 == 32) lsb = c->data2 & 0x7F;
    for (const auto& [number, field] : kSetupControllers)
      if (c->data1 == number) setup.*field = u8(c->data2 & 0x7F);
  }
  return setup;
}

}  // namespace sty_format::edit
