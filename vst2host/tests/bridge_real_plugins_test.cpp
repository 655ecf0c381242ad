// Real 32-bit plug-ins through the bridge: Debian's i386 dpf-plugins-vst, unpacked by the test command into the
// build folder.

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "vst2host/instance.h"
#include "vst2host/tests/bridge_support.h"
#include "tests/support/x_display.h"

namespace vst2host::bridge {
namespace {

using namespace testing;
using engine::event::BlockEvent;
using vst2host::testing::Rendered;

// Runs real 32-bit plug-ins end to end through the bridge process: loading, rendering, saving and
// restoring state, and the editor window. The fixture checks first that the bridge program runs
// and the plug-in files are there; after a test it waits until no bridge process or shared object
// of this process is left. The tests get a plug-in from bridged(), render through play() where
// they need sound, and reach state and editor through the instance. Checks on sound are broad:
// finite output and a small minimum peak, not exact samples.
std::filesystem::path real_plugin(const std::string& name) {
  return kelvane::testing::build_dir() / "vst32" / "usr" / "lib" / "vst" / (name + "-vst.so");
}

class BridgedRealPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    KELVANE_REQUIRE_BRIDGE();
    // MVerb stands for the whole package here; if another file is missing, that shows only when a
    // test loads it.
    KELVANE_REQUIRE(std::filesystem::exists(real_plugin("MVerb")),
                    "the 32-bit plug-ins are missing: ./scripts/test unpacks dpf-plugins-vst:i386 into build/vst32");
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp has skipped the test, and then there is no bridge
    // to wait for.
    if (IsSkipped()) return;
    // The Bridged objects of the test body are already destroyed here, but a process may need a
    // moment to end and be reaped, so this polls for up to 5 s. The streamed leftovers() runs only
    // on failure and names what stayed.
    EXPECT_TRUE(eventually([] { return leftovers().empty(); }, 5s)) << leftovers();
  }
};

// Renders a second of 256-frame blocks; the first carries the events.
Rendered play(Bridged& plugin, std::vector<BlockEvent> events, const Rendered* input = nullptr) {
  Rendered all;
  for (int k = 0; k < 188; ++k) {
    // Bridged::block returns the output of the block before, so the first piece appended predates
    // the events, and the last block rendered is not collected. 188 blocks of 256 frames are 48128
    // frames, just over a second at the default 48000 Hz.
    const Rendered out = plugin.block(k == 0 ? events : std::vector<BlockEvent>{}, 256, input);
    all.left.insert(all.left.end(), out.left.begin(), out.left.end());
    all.right.insert(all.right.end(), out.right.begin(), out.right.end());
  }
  return all;
}

TEST_F(BridgedRealPlugin, InstrumentsPlayANote) {
  for (const char* name : {"Kars", "Nekobi"}) {
    auto synth = bridged(real_plugin(name));
    ASSERT_TRUE(synth.ok()) << name << ": " << synth.error().chain();
    EXPECT_TRUE(synth->reply.is_synth) << name;
    EXPECT_EQ(synth->instance->name(), std::string(name) + " (32-бит)");
    // Both events fall into the first block: note on at frame 0, note off at frame 200. The peak
    // has to come from those 200 frames and the release after them.
    const Rendered played = play(*synth, {{0, 0x90, 48, 110}, {200, 0x80, 48, 0}});
    EXPECT_TRUE(played.finite()) << name;
    EXPECT_GT(played.peak(), 0.01f) << name;
  }
}

TEST_F(BridgedRealPlugin, AnEffectProcessesItsInput) {
  auto reverb = bridged(real_plugin("MVerb"));
  ASSERT_TRUE(reverb.ok()) << reverb.error().chain();
  EXPECT_FALSE(reverb->reply.is_synth);
  const Rendered sine = vst2host::testing::sine_input(256, 0.5f, 109.0);
  const Rendered played = play(*reverb, {}, &sine);
  EXPECT_TRUE(played.finite());
  EXPECT_GT(played.peak(), 0.01f);
  // The same reverb goes on without input, so its tail may still sound; only finiteness is
  // checked, not silence.
  const Rendered silence = play(*reverb, {});
  EXPECT_TRUE(silence.finite());
}

TEST_F(BridgedRealPlugin, StatesRestoreIntoAFreshBridge) {
  for (const char* name : {"MVerb", "Kars", "Nekobi"}) {
    auto first = bridged(real_plugin(name));
    ASSERT_TRUE(first.ok()) << name << ": " << first.error().chain();
    const auto defaults = first->instance->save_state();
    ASSERT_TRUE(defaults.ok()) << name << ": " << defaults.error().chain();
    const auto& blob = defaults->component;
    // The header plus 4 bytes guarantees one whole float, which the copies below read and
    // overwrite.
    ASSERT_GE(blob.size(), plugin::kStateHeader + 4) << name;
    ASSERT_EQ(blob[4], plugin::kStateParameters) << name << " keeps its state as parameter values";
    // The first parameter turned away from its default, as a user would turn a knob; the plug-in may round it.
    engine::plugin::PluginState turned = *defaults;
    float value;
    std::memcpy(&value, blob.data() + plugin::kStateHeader, sizeof value);
    // Moves the value by at least 0.5, so rounding in the plug-in is unlikely to undo it: 0.7
    // becomes 0, 0.5 becomes 1.
    value = value > 0.5f ? 0.0f : 1.0f;
    std::memcpy(turned.component.data() + plugin::kStateHeader, &value, sizeof value);
    ASSERT_TRUE(first->instance->load_state(turned).ok()) << name;
    const auto saved = first->instance->save_state();
    ASSERT_TRUE(saved.ok()) << name;
    EXPECT_NE(saved->component, defaults->component) << name;
    first->instance.reset();

    auto second = bridged(real_plugin(name));
    ASSERT_TRUE(second.ok()) << name;
    ASSERT_TRUE(second->instance->load_state(*saved).ok()) << name;
    const auto restored = second->instance->save_state();
    ASSERT_TRUE(restored.ok()) << name;
    // Compared with what the first instance saved, not with the edited blob, because the plug-in
    // may have rounded the value on loading.
    EXPECT_EQ(restored->component, saved->component) << name;
  }
}

TEST_F(BridgedRealPlugin, TheEditorHasItsOwnWindowThatTheCloseBoxHides) {
  using kelvane::testing::x_eventually;
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display (DISPLAY)");
  auto reverb = bridged(real_plugin("MVerb"));
  ASSERT_TRUE(reverb.ok()) << reverb.error().chain();
  ASSERT_TRUE(reverb->instance->has_editor());
  const std::string title = "MVerb (32-бит) — Kelvane";

  const auto opened = reverb->instance->open_editor(0);
  ASSERT_TRUE(opened.ok()) << opened.error().chain();
  ASSERT_TRUE(x_eventually([&] { return x->windows_titled(title).size() == 1; }));
  const auto window = x->windows_titled(title).front();
  // A window can be listed before it is mapped, and the screenshots below need it on screen.
  ASSERT_TRUE(x_eventually([&] { return x->viewable(window); }));
  // The plug-in paints its editor: more than the window's black background.
  const auto colours = [&] {
    const auto shot = x->screenshot(window);
    // A failed screenshot counts as 0 colours, so the polling below simply tries again.
    return shot ? shot->colours() : 0;
  };
  ASSERT_TRUE(x_eventually([&] { return colours() > 8; }, 1000));
  const auto screenshots = kelvane::testing::build_dir() / "screenshots";
  std::filesystem::create_directories(screenshots);
  // The picture is kept for people to look at; no check depends on it.
  if (const auto shot = x->screenshot(window)) shot->save_png(screenshots / "mverb-32-editor.png");

  const auto again = reverb->instance->open_editor(0);
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_EQ(x->windows_titled(title).size(), 1u) << "opening twice keeps one window";

  // The close box hides the window; the bridge then closes the editor and destroys it.
  x->close_box(window);
  EXPECT_TRUE(x_eventually([&] { return !x->exists(window); }, 500));
  EXPECT_TRUE(x->windows_titled(title).empty());
  const auto reopened = reverb->instance->open_editor(0);
  ASSERT_TRUE(reopened.ok()) << "a new window after the close box: " << reopened.error().chain();
  EXPECT_TRUE(x_eventually([&] { return x->windows_titled(title).size() == 1; }));
  reverb->instance->close_editor();
  EXPECT_TRUE(x_eventually([&] { return x->windows_titled(title).empty(); }));
}

}  // namespace
}  // namespace vst2host::bridge
