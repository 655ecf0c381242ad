/*
 * Drives a player and its control from one thread, one block at a time, so a test sends commands,
 * renders, then looks at the result. Emitted events arrive through a sink called during rendering
 * and gather in a plain list, while recording messages come back separately, when the control is
 * drained. The running frame count links the blocks and is never reset, so results from different
 * blocks can be compared directly. A search for notes left sounding works on that list, and the
 * printers make failed comparisons readable.
 */
#pragma once
// The song player alone, its blocks rendered into a list of what it emitted with each event's frame counted
// from the first block. For the player's own rules; the band and the engine have their harness.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <variant>
#include <ostream>
#include <vector>

#include "common/midi_event.h"
#include "song-engine/player.h"
#include "song-engine/tests/songs.h"

namespace song_format {

// Channel events as test failures show them: {tick status data1 data2}.
inline void PrintTo(const ChannelMessage& m, std::ostream* os) {
  *os << "{" << m.tick << " " << std::hex << int(m.status) << std::dec << " " << int(m.data1) << " " << int(m.data2)
      << "}";
}

}  // namespace song_format

namespace song_engine::rec {

// Recording messages as test failures show them.
inline void PrintTo(const RecMsg& m, std::ostream* os) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The chain picks its branch at compile time. The last branch has no test of its own, so a
        // new message type without slot, kind, channel and number fails to compile until it gets a
        // branch.
        if constexpr (std::is_same_v<T, rec::TakeStart>) *os << "TakeStart{" << x.tick << "}";
        else if constexpr (std::is_same_v<T, rec::Midi> || std::is_same_v<T, rec::BandMidi>)
          *os << (T::BY == rec::BAND ? "BandMidi{track " : "Midi{track ") << int(x.track) << " " << std::hex << int(x.status) << std::dec << " " << int(x.data1)
              << " " << int(x.data2) << " pass " << x.pass << " tick " << x.tick << "}";
        else if constexpr (std::is_same_v<T, rec::Section>)
          *os << "Section{" << x.index << " pass " << x.pass << " tick " << x.tick << "}";
        else if constexpr (std::is_same_v<T, rec::Chord>)
          *os << "Chord{" << std::hex << x.chord << std::dec << " pass " << x.pass << " tick " << x.tick << "}";
        else if constexpr (std::is_same_v<T, rec::TakeEnd>) *os << "TakeEnd{pass " << x.pass << " tick " << x.tick << "}";
        else if constexpr (std::is_same_v<T, rec::StepKey>)
          *os << "StepKey{" << std::hex << int(x.status) << std::dec << " " << int(x.data1) << " " << int(x.data2) << "}";
        else if constexpr (std::is_same_v<T, rec::StepAction>) *os << "StepAction{" << int(x.action) << "}";
        else
          *os << "TriggerLearned{slot " << int(x.slot) << " kind " << int(x.kind) << " channel " << int(x.channel)
              << " number " << int(x.number) << "}";
      },
      m);
}

}  // namespace song_engine::rec

namespace song_engine::testing {

struct Out {
  u64 frame = 0;
  std::size_t slot = 0;
  engine::event::BlockEvent event;
  u8 kind() const { return event.status & 0xF0; }
  u8 channel() const { return event.status & 0x0F; }
  // A 0x90 with velocity 0 is a note-off by MIDI convention, so it counts there and not here.
  bool note_on() const { return kind() == 0x90 && event.data2 > 0; }
  bool note_off() const { return kind() == 0x80 || (kind() == 0x90 && event.data2 == 0); }
};

inline void PrintTo(const Out& o, std::ostream* os) {
  *os << "frame " << o.frame << " slot " << o.slot << ": " << std::hex << int(o.event.status) << std::dec << " "
      << int(o.event.data1) << " " << int(o.event.data2);
}

class Rig {
 public:
  explicit Rig(std::size_t buffer = 256, double rate = 48000.0) : Rig(song_engine::player(), buffer, rate) {}

  // Only queues the song; the player has it once a block has been rendered.
  void load(const Song& song) { control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(song))}); }

  void block(std::size_t frames) {
    // The offset counts from the block's start, and frame_ still holds that start while the player
    // renders. With blocks of 256, offset 10 in the third block gives 512 + 10 = 522.
    auto sink = [&](std::size_t slot, engine::event::BlockEvent e) { out.push_back({frame_ + e.offset, slot, e}); };
    player.render_block(frames, rate_, sink);
    frame_ += frames;
    ++blocks_;
  }
  void blocks(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) block(buffer_);
  }
  // Rounds up to whole blocks: 257 frames at a buffer of 256 render 2 blocks, so 512 frames pass.
  // The buffer must not be 0.
  void frames(std::size_t count) { blocks((count + buffer_ - 1) / buffer_); }
  // Half a second at 48000 is 24000 frames, rendered as 94 blocks of 256, or 24064 frames.
  void seconds(double s) { frames(std::size_t(s * rate_)); }
  u64 frame() const { return frame_; }
  std::size_t buffer() const { return buffer_; }

  // The recording messages the player sent since the last call.
  std::vector<RecMsg> recorded() {
    control.drain();
    return std::exchange(control.received, {});
  }
  std::vector<Out> note_ons() const {
    std::vector<Out> ons;
    for (const Out& o : out)
      if (o.note_on()) ons.push_back(o);
    return ons;
  }
  // Empties the list but leaves frame_ running, so later events keep counting from the first
  // block.
  std::vector<Out> taken() { return std::exchange(out, {}); }

  SongControl control;
  Player player;
  std::vector<Out> out;

 private:
  Rig(std::pair<SongControl, Player> pair, std::size_t buffer, double rate)
      : control(std::move(pair.first)), player(std::move(pair.second)), buffer_(buffer), rate_(rate) {}

  std::size_t buffer_;
  double rate_;
  u64 frame_ = 0;
  std::size_t blocks_ = 0;
};

// Every note-on has a later note-off of the same slot, channel and key; the first that has none.
inline std::optional<Out> hanging(const std::vector<Out>& out) {
  std::vector<int> held(256 * 16 * 128, 0);
  std::vector<std::optional<Out>> last(256 * 16 * 128);
  for (const Out& o : out) {
    // One counter per slot, channel and key, with 2048 = 16 x 128 keys to a slot: slot 1, channel
    // 2, key 60 is 2048 + 256 + 60 = 2364. Slots above 255 fold onto the lower ones.
    const std::size_t i = (o.slot & 0xFF) * 2048 + o.channel() * 128 + (o.event.data1 & 0x7F);
    if (o.note_on()) {
      // Counted rather than flagged, so a key struck twice needs two note-offs.
      ++held[i];
      last[i] = o;
    } else if (o.note_off() && held[i] > 0) {
      // A note-off with nothing held is skipped, so it cannot cancel a later note-on.
      --held[i];
    }
  }
  // Goes by slot, channel and key, not by time, and gives the latest note-on of the first key
  // still held.
  for (std::size_t i = 0; i < held.size(); ++i)
    if (held[i] > 0) return last[i];
  return std::nullopt;
}

}  // namespace song_engine::testing
