#pragma once
// The band through the engine's offline render: song and style player as the engine's note source, a recording
// instrument on every strip, MIDI input through the engine's queues. Frames count from the first block.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/command.h"
#include "engine/offline.h"
#include "song-engine/band.h"
#include "song-engine/tests/rig.h"
#include "style-engine/tests/fixtures.h"
#include "style-engine/tests/harness.h"
#include "tests/support/fake_processor.h"

namespace song_engine::testing {

using style_engine::testing::Heard;

// A song of quarter notes on track 1 at a tempo (500000 us a quarter: 120 per minute), 480 ticks a quarter.
inline Song quarter_song(u32 micros = 500000, std::size_t quarters = 64) {
  Song song = empty_song(480);
  add_tempo(song, 0, micros);
  add_quarters(song, 0, 0, quarters);
  return song;
}

class BandRig {
 public:
  explicit BandRig(std::size_t buffer = 256, std::size_t capacity = std::size_t{1} << 16)
      : BandRig(style_engine::player(), buffer, capacity) {}

  void load(const Song& song) { control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(song))}); }
  void load_style(const sty_format::Style& file) {
    style.send(style_engine::to_player::SetData{style_engine::testing::prepared(file)});
  }

  Band& band() { return *band_; }
  engine::offline::OfflineRender& engine() { return render_; }
  std::size_t buffer() const { return render_.options().buffer_frames; }
  std::size_t frame() const { return blocks_ * buffer(); }

  void blocks(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++blocks_) render_.render_block();
  }
  void frames(std::size_t count) { blocks((count + buffer() - 1) / buffer()); }
  void seconds(double s) { frames(std::size_t(s * 48000.0)); }

  // What the band leaves unconsumed is routed to strip 15.
  void route_unconsumed() {
    auto routes = std::make_unique<router::RouteList>(1);
    (*routes)[0].strip = 15;
    render_.send(engine::audio::SetRoutes{std::move(routes)});
  }

  // A message as a MIDI port sends it, at an offset of the next block.
  void midi(u8 status, u8 data1, u8 data2, std::uint32_t offset = 0) {
    render_.midi(0).send({render_.time_at_offset(offset), {0, status, data1, data2}});
  }
  std::vector<Heard> heard(std::size_t strip) const {
    std::vector<Heard> out;
    for (const auto& s : strips_[strip]->seen) out.push_back({s.frame, s.event});
    return out;
  }
  std::vector<RecMsg> recorded() {
    control.drain();
    return std::exchange(control.received, {});
  }

 private:
  BandRig(std::pair<style_engine::StyleControl, style_engine::Player> style_pair, std::size_t buffer,
          std::size_t capacity)
      : render_({.buffer_frames = buffer}), style(std::move(style_pair.first)), control(make(std::move(style_pair.second))) {
    for (std::size_t strip = 0; strip < 16; ++strip) {
      auto instrument = std::make_unique<kelvane::testing::FakeProcessor>(int(strip), 1, capacity);
      instrument->level = 0.25f;  // never asleep: every block is processed and frames stay exact
      strips_[strip] = instrument.get();
      render_.send(engine::audio::SetInstrument{strip, std::move(instrument)});
    }
  }
  SongControl make(style_engine::Player player) {
    auto [song_control, made] = song_engine::band(std::move(player));
    band_ = made.get();
    render_.send(engine::audio::SetNoteSource{std::move(made)});
    return std::move(song_control);
  }

  engine::offline::OfflineRender render_;
  Band* band_ = nullptr;
  std::array<kelvane::testing::FakeProcessor*, 16> strips_{};
  std::size_t blocks_ = 0;

 public:
  style_engine::StyleControl style;
  SongControl control;
};

}  // namespace song_engine::testing
