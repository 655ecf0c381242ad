// The attached band renders through the engine without allocating or freeing on the audio thread, while the pump
// sends follow settings every frame and a second attach replaces the band.

#include <memory>

#include <gtest/gtest.h>

#include "engine/command.h"
#include "engine/offline.h"
#include "engine/queue.h"
#include "style-editor/style_editor.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/fake_processor.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using kelvane::testing::watched_allocations;
using kelvane::testing::watched_releases;

// Counting is on only while a block renders, so what attach, the key handling and the garbage pass
// allocate or free on the control side stays out of the two totals that must be zero.
TEST(RealTime, TheAttachedBandAllocatesNothingOnTheAudioThread) {
  KELVANE_REQUIRE_FIXTURES("styles");
  testing::EditorRig rig;
  StyleEditor& editor = rig.editor;
  rig.open_fixture_style();
  engine::offline::OfflineRender render({.buffer_frames = 256});
  for (std::size_t strip = 0; strip < 16; ++strip) {
    auto instrument = std::make_unique<kelvane::testing::FakeProcessor>(int(strip), 1, 1 << 14);
    instrument->level = 0.25f;
    render.send(engine::audio::SetInstrument{strip, std::move(instrument)});
  }
  ASSERT_TRUE(render.send(engine::audio::SetNoteSource{editor.attach()}));
  platform::FrameInput start{{{platform::Key::Space, {}, false}}, false, false};
  editor.handle_keys(start);

  // Building the sixteen processors and attaching the first band allocate freely, so the counts
  // start from here.
  kelvane::testing::reset_watched_counts();
  std::size_t released_bands = 0;
  for (std::size_t block = 0; block < 3000; ++block) {
    // One frame every few blocks: follow settings that change every frame.
    if (block % 4 == 0) {
      // Runs on 750 of the 3000 blocks. At block 40 the step is 10: mutes is 40, part_mutes 1,
      // keys_part 10 and the transpose -2. Over the run the parts cycle through 8 to 15 and the
      // transpose through -12 to 12.
      editor.song.mutes = std::uint16_t(block);
      editor.part_mutes = std::uint8_t(block / 4 % 3);
      editor.keys_part = std::uint8_t(8 + block / 4 % 8);
      midi::TRANSPOSE.store(int(block / 4 % 25) - 12);
      platform::FrameInput input;
      editor.handle_keys(input);
    }
    // 1500 is a multiple of 4, so the old band gets its follow settings for this frame before the
    // new one takes its place. The new band gets its own Space press.
    if (block == 1500) {
      ASSERT_TRUE(render.send(engine::audio::SetNoteSource{editor.attach()}));
      platform::FrameInput again{{{platform::Key::Space, {}, false}}, false, false};
      editor.handle_keys(again);
    }
    kelvane::testing::watch_this_thread(true);
    render.render_block();
    kelvane::testing::watch_this_thread(false);
    // Emptied after each block with watching off, so a replaced band is destroyed here and not
    // inside render_block.
    for (auto& garbage : render.collect_garbage())
      released_bands += std::holds_alternative<engine::audio::garbage::NoteSource>(garbage);
  }
  // The transpose is global and would carry over into later tests.
  midi::TRANSPOSE.store(0);
  EXPECT_EQ(watched_allocations(), 0u);
  EXPECT_EQ(watched_releases(), 0u);
  // Two bands were attached, but the second is still the note source when the loop ends.
  EXPECT_EQ(released_bands, 1u) << "the first band comes back to the control side";
  EXPECT_GT(editor.style_control->status().emitted.load(), 100u) << "the second band plays";
}

}  // namespace
}  // namespace style_editor
