#pragma once
// The style player through the engine's offline render: the player as note source, a recording instrument on
// every strip, MIDI input through the engine's queues as a port sends it. Frames count from the first block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command.h"
#include "engine/offline.h"
#include "router/router.h"
#include "sty-format/tests/builder.h"
#include "style-engine/player.h"
#include "style-engine/tests/player_source.h"
#include "tests/support/fake_processor.h"

namespace style_engine::testing {

// One message a strip got, at its frame.
struct Heard {
  std::size_t frame = 0;
  engine::event::BlockEvent event;
  u8 kind() const { return event.status & 0xF0; }
  u8 channel() const { return event.status & 0x0F; }
  bool note_on() const { return kind() == 0x90 && event.data2 > 0; }
  bool note_off() const { return kind() == 0x80 || (kind() == 0x90 && event.data2 == 0); }
};

inline VoiceRouting style_voices() {
  VoiceRouting routing;
  routing.modes.fill(VoiceRouting::STYLE);
  return routing;
}

inline PartVoice voice(u8 msb, u8 lsb, u8 program) { return PartVoice::of({msb, lsb, program}); }

inline std::unique_ptr<StyleData> prepared(const sty_format::Style& style) {
  return std::make_unique<StyleData>(StyleData::from_style_with(style, style_voices()));
}

// A style from track events (ticks absolute), an optional End of Track tick and PPQ.
inline sty_format::Style make_style(std::vector<sty_format::smf::TrackEvent> events, std::optional<u64> end,
                                    std::uint16_t ppq = 480) {
  using namespace sty_format::testing;
  const Bytes file = concat({header(0, 1, ppq), track_chunk(track_of(std::move(events), end))});
  auto style = sty_format::Style::parse(file);
  EXPECT_TRUE(style.ok());
  return style.ok() ? std::move(style).value() : sty_format::Style{};
}

class Harness {
 public:
  explicit Harness(std::size_t buffer = 256, std::size_t capacity = std::size_t{1} << 15)
      : render_({.buffer_frames = buffer}), rings_(), control(rings_) {
    auto source = std::make_unique<PlayerSource>(Player(rings_));
    source_ = source.get();
    render_.send(engine::audio::SetNoteSource{std::move(source)});
    for (std::size_t strip = 0; strip < 16; ++strip) {
      auto instrument = std::make_unique<kelvane::testing::FakeProcessor>(int(strip), 1, capacity);
      instrument->level = 0.25f;  // never asleep: every block is processed and frames stay exact
      strips_[strip] = instrument.get();
      render_.send(engine::audio::SetInstrument{strip, std::move(instrument)});
    }
  }

  Player& player() { return source_->player; }
  engine::offline::OfflineRender& engine() { return render_; }
  const PlayerRings& rings() const { return rings_; }
  std::size_t buffer() const { return render_.options().buffer_frames; }
  // Frames rendered so far: the first frame of the next block.
  std::size_t frame() const { return blocks_ * buffer(); }

  // Each part p plays on strip p, on its own MIDI channel 8 + p.
  void part_per_strip() {
    for (u8 p = 0; p < 8; ++p) control.send(to_player::PartOutput{u8(8 + p), 1, p, u8(8 + p)});
  }

  // What the player leaves unconsumed is routed to strip 15.
  void route_unconsumed() {
    auto routes = std::make_unique<router::RouteList>(1);
    (*routes)[0].strip = 15;
    render_.send(engine::audio::SetRoutes{std::move(routes)});
  }

  void blocks(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++blocks_) render_.render_block();
  }
  // Renders until at least `frames` more frames are done.
  void frames(std::size_t count) { blocks((count + buffer() - 1) / buffer()); }
  void seconds(double s) { frames(std::size_t(s * 48000.0)); }

  // A message as a MIDI port sends it, at an offset of the next block.
  void midi(u8 status, u8 data1, u8 data2, std::uint32_t offset = 0) {
    render_.midi(0).send({render_.time_at_offset(offset), {0, status, data1, data2}});
  }

  const std::vector<kelvane::testing::FakeProcessor::Seen>& seen(std::size_t strip) const {
    return strips_[strip]->seen;
  }
  std::vector<Heard> heard(std::size_t strip) const {
    std::vector<Heard> out;
    for (const auto& s : strips_[strip]->seen) out.push_back({s.frame, s.event});
    return out;
  }
  std::vector<Heard> heard_from(std::size_t strip, std::size_t frame) const {
    std::vector<Heard> out;
    for (const auto& s : strips_[strip]->seen)
      if (s.frame >= frame) out.push_back({s.frame, s.event});
    return out;
  }
  std::size_t count_all() const {
    std::size_t n = 0;
    for (const auto* s : strips_) n += s->seen.size();
    return n;
  }

 private:
  engine::offline::OfflineRender render_;
  PlayerRings rings_;
  PlayerSource* source_ = nullptr;
  std::array<kelvane::testing::FakeProcessor*, 16> strips_{};
  std::size_t blocks_ = 0;

 public:
  StyleControl control;
};

// Every note-on has a later note-off of the same channel and key; returns the first that does not.
inline std::optional<Heard> hanging(const std::vector<Heard>& heard) {
  std::array<std::array<int, 128>, 16> held{};
  std::array<std::array<std::optional<Heard>, 128>, 16> last{};
  for (const Heard& h : heard) {
    if (h.note_on()) {
      ++held[h.channel()][h.event.data1];
      last[h.channel()][h.event.data1] = h;
    } else if (h.note_off() && held[h.channel()][h.event.data1] > 0) {
      held[h.channel()][h.event.data1] = 0;  // a note-off ends every instance of the key
    }
  }
  for (std::size_t c = 0; c < 16; ++c)
    for (std::size_t k = 0; k < 128; ++k)
      if (held[c][k] > 0) return last[c][k];
  return std::nullopt;
}

inline void PrintTo(const Heard& h, std::ostream* os) {
  *os << "frame " << h.frame << ": " << std::hex << int(h.event.status) << " " << std::dec << int(h.event.data1) << " "
      << int(h.event.data2);
}

}  // namespace style_engine::testing
