// The on-screen keyboard on a session: the notes its pointer sends through the keyboard queue, and what sounds.

#include <fstream>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "engine/queue.h"
#include "gui/app.h"
#include "gui/keyboard.h"
#include "gui/tests/app_fixture.h"
#include "gui/tests/headless_frame.h"
#include "host/tests/host_fixture.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;
using engine::event::MidiMessage;

// 1040 pixels over 52 white keys makes each 20 wide, gap included.
const Box kArea{ImVec2(16.0f, 726.0f), ImVec2(16.0f + 1040.0f, 786.0f)};

// Tests either swap in their own queue and compare the exact messages sent, or leave the session's
// queue in place and listen to the engine's output.
class KeyboardTest : public testing::AppFixture {
 protected:
  // The transposition and the held-key bits are globals that outlive the fixture. Left set, they
  // would shift the notes or light keys in the next test.
  void TearDown() override {
    midi::TRANSPOSE.store(0);
    for (auto& word : midi::KEYS_DOWN) word.store(0);
    AppFixture::TearDown();
  }

  // A session with the test synth in slot 1, played from every input.
  void create() {
    config::Config project = base_project();
    project.slots.resize(1);
    project.slots[0].instrument = run::testing::test_plugin("test-synth");
    project.layers = {config::LayerConfig{}};
    open(project);
  }

  // Hands the keyboard a queue that the test reads instead of the engine.
  void watch_queue() { app_->session->keyboard = queues_.senders[engine::queue::KEYBOARD_PORT]; }
  // Popping empties the queue, so each call answers only what was sent since the last one, and an
  // empty answer proves that nothing was sent in between.
  std::vector<MidiMessage> sent() {
    std::vector<MidiMessage> out;
    while (auto item = queues_.receivers[engine::queue::KEYBOARD_PORT].pop()) out.push_back(item->message);
    return out;
  }

  // The pointer held on a point of key `note`, `depth` of the way down it, or released.
  void press(std::uint8_t note, float depth = 0.5f) {
    for (const auto& row : {std::span<const Key>(keys_.black), std::span<const Key>(keys_.white)})
      for (const Key& key : row)
        if (key.note == note) {
          const Box& box = key.box;
          // The middle of a white key is clear of its black neighbours at any depth: they reach
          // about 6 pixels into its 19. `depth` therefore only chooses the velocity: 0 gives 50,
          // 0.5 gives 88 and 1 gives 127.
          app_->keyboard_pointer(keys_, ImVec2((box.min.x + box.max.x) / 2.0f, box.min.y + depth * box.height()));
          return;
        }
    // FAIL returns from this helper only; the test that called it is marked failed but runs on.
    FAIL() << "no key " << int(note);
  }
  void release() { app_->keyboard_pointer(keys_, std::nullopt); }

  engine::queue::MidiQueues queues_ = engine::queue::make_midi_queues();
  KeyboardGeometry keys_ = keyboard_geometry(kArea);
};

// 0x90 and 0x80 are the MIDI note-on and note-off statuses. A release is expected as a real
// note-off, not as a note-on with velocity 0.
MidiMessage on(std::uint8_t note, std::uint8_t velocity) { return {14, 0x90, note, velocity}; }
MidiMessage off(std::uint8_t note) { return {14, 0x80, note, 0}; }

TEST_F(KeyboardTest, TransposedNotesOutsideTheRangeAreNotSentAndDoNotLight) {
  create();
  watch_queue();
  midi::TRANSPOSE.store(12);
  press(108, 1.0f);
  EXPECT_EQ(sent(), (std::vector{on(120, 127)}));
  // The pair holds the key under the pointer and the note sent for it, 108 + 12 = 120.
  EXPECT_EQ(app_->mouse_note, (std::pair<std::uint8_t, std::uint8_t>{108, 120}));
  release();
  EXPECT_EQ(sent(), (std::vector{off(120)}));
  EXPECT_EQ(app_->mouse_note, std::nullopt);

  // 108 + 24 = 132 is above the MIDI limit of 127, and 21 - 24 = -3 is below 0. No note-on goes
  // out in either case, so the release has nothing to end and must stay silent too.
  midi::TRANSPOSE.store(24);
  press(108);
  press(108);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(app_->mouse_note, std::nullopt) << "the key stays unlit";
  midi::TRANSPOSE.store(-24);
  press(21);
  release();
  EXPECT_TRUE(sent().empty());
}

TEST_F(KeyboardTest, DraggingAcrossTheKeysReleasesBeforeEachNewNote) {
  create();
  watch_queue();
  press(60, 0.0f);
  press(60, 0.9f);  // within one key: nothing
  press(62, 0.5f);
  press(61, 0.5f);  // the black key between
  // Into the gap after D4, below the black keys.
  const Key& d4 = keys_.white[24];
  ASSERT_EQ(d4.note, 62);
  // The gap belongs to no key, so moving into it already ends note 61. The release that follows
  // must not send a second note-off.
  app_->keyboard_pointer(keys_, ImVec2(d4.box.max.x + 0.5f, d4.box.max.y - 2.0f));
  EXPECT_EQ(app_->mouse_note, std::nullopt);
  release();
  EXPECT_EQ(sent(), (std::vector{on(60, 50), off(60), on(62, 88), off(62), on(61, 88), off(61)}));
}

TEST_F(KeyboardTest, TheReleaseCarriesTheNoteSentAfterATransposeChange) {
  create();
  watch_queue();
  midi::TRANSPOSE.store(-3);
  press(64);
  // The key went out as 64 - 3 = 61. Working the note out again at release would give 71 and leave
  // 61 sounding, so the note sent has to be remembered.
  midi::TRANSPOSE.store(7);
  release();
  EXPECT_EQ(sent(), (std::vector{on(61, 88), off(61)}));
}

TEST_F(KeyboardTest, ANoteOnThatTheQueueRefusesIsTriedAgainWhileTheButtonStaysDown) {
  create();
  watch_queue();
  // Fills the queue until it refuses a note-on, which happens while CROWDED_FREE places are still
  // free.
  while (app_->session->keyboard->send({0, on(1, 1)})) {
  }
  press(60);
  // The refused key must not be remembered as held, or the next call on the same key would look
  // like a drag within it and send nothing.
  EXPECT_EQ(app_->mouse_note, std::nullopt);
  // Reading the count also drains the queue, which is what lets the second press through.
  EXPECT_EQ(sent().size(), engine::queue::MIDI_QUEUE_CAPACITY - engine::queue::CROWDED_FREE);
  press(60);
  EXPECT_EQ(app_->mouse_note, (std::pair<std::uint8_t, std::uint8_t>{60, 60}));
  EXPECT_EQ(sent(), (std::vector{on(60, 88)}));
}

TEST_F(KeyboardTest, WithoutASessionNothingIsSentAndNoKeyLights) {
  std::ofstream(dir_ / "broken.json") << "[";
  app_ = App::create(dir_ / "broken.json", 0, render_.starter(), scan::Folders{});
  ASSERT_EQ(app_->session, nullptr);
  press(60);
  EXPECT_EQ(app_->mouse_note, std::nullopt);
  release();
}

// Through the engine: the key sounds through slot 1, and its release falls silent.
TEST_F(KeyboardTest, APressedKeySoundsAndItsReleaseFallsSilent) {
  create();
  ASSERT_NE(render_.engine, nullptr);
  float quiet = 0.0f;
  // Silence before the press shows that the peak measured afterwards comes from the key.
  for (int i = 0; i < 8; ++i) quiet = std::max(quiet, render_.engine->block());
  EXPECT_EQ(quiet, 0.0f);
  press(69);
  float peak = 0.0f;
  for (int i = 0; i < 8; ++i) peak = std::max(peak, render_.engine->block());
  EXPECT_GT(peak, 0.01f);
  release();
  // The note may fade after its release, so 40 blocks pass before the level is checked.
  for (int i = 0; i < 40; ++i) render_.engine->block();
  EXPECT_LT(render_.engine->block(), 1e-4f);
}

// A drawn frame: the key held with the pointer shows the accent colour, a key held on the inputs too, the others
// their own.
TEST_F(KeyboardTest, HeldKeysAreDrawnInTheAccentColour) {
  create();
  testing::Headless toolkit;
  const auto frame = [&](ImVec2 mouse, bool button) {
    testing::HeadlessFrame at(toolkit, Clock::now(), mouse, button);
    app_->update(at);
    return &toolkit.end();
  };
  // The panel can be found by name only after a frame has drawn it; the pointer stays outside so
  // that nothing is pressed yet.
  frame(ImVec2(-1, -1), false);
  const ImGuiWindow* panel = ImGui::FindWindowByName("##keyboard");
  ASSERT_NE(panel, nullptr);
  // These margins have to match the ones the panel draws its keys with, or the points and edges
  // worked out below would miss the keys.
  const Box body{ImVec2(panel->Pos.x + 16.0f, panel->Pos.y + 6.0f),
                 ImVec2(panel->Pos.x + panel->Size.x - 16.0f, panel->Pos.y + panel->Size.y - 8.0f)};
  const KeyboardGeometry keys = keyboard_geometry(body);
  const Key& c4 = keys.white[23];
  ASSERT_EQ(c4.note, 60);
  const ImVec2 on_c4(c4.box.min.x + 2.0f, c4.box.max.y - 3.0f);
  frame(on_c4, true);
  // ImGui can spread a move and a press that arrive together over two frames, so the button is
  // held for a second one before the check.
  frame(on_c4, true);
  ASSERT_EQ(app_->mouse_note, (std::pair<std::uint8_t, std::uint8_t>{60, 60}));
  // Held keys are bits in 32-bit words: note 64 is bit 0 of word 2. Setting it stands for E4 held
  // on an input, with no pointer involved.
  midi::KEYS_DOWN[64 / 32].fetch_or(1u << (64 % 32));
  frame(on_c4, true);
  const ImDrawList& list = *ImGui::FindWindowByName("##keyboard")->DrawList;
  const auto lit = look::testing::bounds_of(look::testing::points_of(list, 0, look::palette::accent.u32()));
  EXPECT_NEAR(lit.min.x, c4.box.min.x, 1.0f);
  // White key 25 is E4. If the input's held keys were not drawn, the lit area would end at the
  // right edge of C4.
  EXPECT_NEAR(lit.max.x, keys.white[25].box.max.x, 1.0f) << "C4 and E4 lit, nothing beyond";
  frame(on_c4, false);
  EXPECT_EQ(app_->mouse_note, std::nullopt);
}

}  // namespace
}  // namespace kelvane::run::gui
