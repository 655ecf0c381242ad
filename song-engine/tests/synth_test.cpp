// A real song through the band into our VST2 test instrument: it sounds where its notes are and falls silent after
// Stop.

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command.h"
#include "engine/offline.h"
#include "song-engine/band.h"
#include "song-engine/tests/songs.h"
#include "vst2host/load.h"
#include "vst2host/tests/test_plugins.h"
#include "tests/support/shared_files.h"

namespace song_engine {
namespace {

using namespace testing;

// Works out from the song's notes and tempo map which blocks must sound and which must be silent,
// then renders the song and compares the peak of each block with that. Block b covers samples b *
// BLOCK up to (b + 1) * BLOCK, so the renderer's buffer size and the map must share this constant.
constexpr std::size_t BLOCK = 1024;

// The loudest sample of the last block.
float peak(const engine::offline::OfflineRender& r) {
  // Only channel 0 is measured.
  float most = 0;
  for (std::size_t f = 0; f < BLOCK; ++f) most = std::max(most, std::fabs(r.sample(f, 0)));
  return most;
}

TEST(BandIntoASynth, WalkingBassSoundsWhereItsNotesAreAndFallsSilentAfterStop) {
  KELVANE_REQUIRE_FIXTURES("midi");
  std::ifstream in(kelvane::testing::fixture("midi/WalkingBassMidiDB.mid"), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = Song::parse(bytes);
  ASSERT_TRUE(parsed.ok());
  const Song song = std::move(parsed).value();
  // The rate must equal the default of sample_of, or the expected blocks drift away from the
  // rendered ones.
  auto synth = vst2host::plugin::load(vst2host::testing::test_plugin("test-synth"), 48000.0,
                                      vst2host::testing::fresh_transport());
  ASSERT_TRUE(synth.ok()) << synth.error().chain();

  // Per block: whether a note of the song sounds through all of it, or through none of it.
  std::vector<Note> notes;
  for (const auto& track : song.tracks)
    for (const Note& n : track.notes(song.end_tick())) notes.push_back(n);
  ASSERT_GT(notes.size(), 20u);
  const double end = sample_of(song, song.end_tick());
  const std::size_t blocks = std::size_t(end / BLOCK) + 4;
  // A block that is touched but not covered holds the start or end of a note and is not checked.
  std::vector<int> covered(blocks, 0), touched(blocks, 0);
  for (const Note& n : notes) {
    const double from = sample_of(song, n.tick), to = sample_of(song, n.tick + n.len);
    // The two samples of slack allow for rounding. A note from sample 1000 to 4000 touches blocks
    // 0 to 3 but covers only 1 and 2.
    for (std::size_t b = std::size_t(from / BLOCK); b < blocks && double(b * BLOCK) < to + 2; ++b) {
      touched[b] = 1;
      if (from + 2 <= double(b * BLOCK) && double((b + 1) * BLOCK) + 2 <= to) covered[b] = 1;
    }
  }

  engine::offline::OfflineRender r({.buffer_frames = BLOCK});
  auto [style_control, style_player] = style_engine::player();
  auto [control, made] = band(std::move(style_player));
  r.send(engine::audio::SetInstrument{0, std::move(synth->processor)});
  r.send(engine::audio::SetNoteSource{std::move(made)});
  // Load and Play are sent before the first render, so block 0 starts at tick 0.
  control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(song))});
  control.send(to_player::Play{});
  std::size_t sounding = 0, silent = 0;
  // Taking off the 4 spare blocks stops before the block in which the song ends; 2000 blocks are
  // about 43 seconds.
  const std::size_t played = std::min<std::size_t>(blocks - 4, 2000);
  for (std::size_t b = 0; b < played; ++b) {
    r.render_block();
    const float level = peak(r);
    if (covered[b]) {
      EXPECT_GT(level, 0.001f) << "block " << b << " should sound";
      ++sounding;
    } else if (!touched[b]) {
      // Exact zero is expected, so the instrument may leave no tail after a note.
      EXPECT_EQ(level, 0.0f) << "block " << b << " should be silent";
      ++silent;
    }
  }
  EXPECT_GT(sounding, 50u);
  control.send(to_player::Stop{});
  // The block in which Stop takes effect is not checked, only the four after it.
  r.render_block();
  for (int b = 0; b < 4; ++b) {
    r.render_block();
    EXPECT_EQ(peak(r), 0.0f) << "after Stop";
  }
  EXPECT_GT(silent, 5u) << "the rests between notes";
}

}  // namespace
}  // namespace song_engine
