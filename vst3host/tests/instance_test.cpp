// The control-thread face: state blobs, notices about ignored controllers, latency changes, the editor view in a
// host window with its frame and run loop.

#include "vst3host/instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/editor_window.h"
#include "vst3host/create.h"
#include "vst3host/tests/test_bundles.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vst3host::instance {
namespace {

using engine::event::BlockEvent;
using testing::bundle;
using testing::fresh_transport;
using testing::load;
using testing::PluginJournal;

// Drives test plug-ins through the instance on the control side and the processor on the audio
// side, then reads from the plug-in's journal which calls arrived. Where a plug-in is loaded, its
// journal is made first and so outlives the instance at the end of the test. The journal also
// works the other way: edit, set, poke and resize make the plug-in act as if by itself. View
// timers and descriptors are served only while a test pumps the run loops, so those tests pump and
// wait. This helper builds the blobs to compare with: a magic text followed by doubles as they lie
// in memory.
std::vector<std::uint8_t> bytes(std::string_view magic, std::initializer_list<double> values) {
  std::vector<std::uint8_t> out(magic.begin(), magic.end());
  for (double v : values) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    // Eight raw bytes per value, with no conversion or padding: "TS3K" and one double make 12
    // bytes.
    out.insert(out.end(), p, p + sizeof v);
  }
  return out;
}

TEST(Vst3Instance, BothBlobsRoundTripAsThePluginWroteThem) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3");
  auto& instance = *synth.instance;
  ASSERT_EQ(journal.edit(99, 2.5), abi::kResultOk);  // the editor's zoom: controller state only
  // 127 is the top of a controller's range and stands for 1.0 in a parameter's range of 0 to 1,
  // the first number expected in the component blob.
  synth.processor->process(std::vector<BlockEvent>{{0, 0xB0, 7, 127}}, 64, std::nullopt);
  const auto saved = instance.save_state();
  ASSERT_TRUE(saved.ok()) << saved.error().chain();
  EXPECT_EQ(saved->component, bytes("TS3C", {1.0, 0.5, 0.5, 0.0}));
  EXPECT_EQ(saved->controller, bytes("TS3K", {2.5}));

  // Counts for the second load alone, so the numbers below start from nothing.
  PluginJournal other("test-synth3");
  auto fresh = load("test-synth3");
  ASSERT_TRUE(fresh.instance->load_state(*saved).ok());
  EXPECT_EQ(other->component_set_state, 1);
  EXPECT_EQ(other->controller_component_state, 2);  // once at creation, once now
  EXPECT_EQ(other->last_component_state_size, static_cast<std::int32_t>(saved->component.size()));
  EXPECT_EQ(other->controller_set_state, 1);
  const auto again = fresh.instance->save_state();
  ASSERT_TRUE(again.ok());
  // Saving straight after loading must give equal blobs, which shows that both halves were really
  // taken over.
  EXPECT_EQ(*again, *saved);

  // An empty controller blob still hands the component state over, but sets no controller state.
  ASSERT_TRUE(fresh.instance->load_state({saved->component, {}}).ok());
  // One more than the 2 above, for the component state; the controller's own count stays at 1.
  EXPECT_EQ(other->controller_component_state, 3);
  EXPECT_EQ(other->controller_set_state, 1);
}

TEST(Vst3Instance, ASingleClassPluginHasOneBlob) {
  PluginJournal journal("test-gain3");
  auto gain = load("test-gain3");
  const auto saved = gain.instance->save_state();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->component.size(), 4u + 16u);
  // The component is its own controller here, so there is no second object with a state to save.
  EXPECT_TRUE(saved->controller.empty());
  ASSERT_TRUE(gain.instance->load_state(*saved).ok());
  EXPECT_EQ(journal->component_set_state, 1);
  // The single object already has its state from the component call; handing it over again as a
  // controller would apply it twice.
  EXPECT_EQ(journal->controller_component_state, 0);
  EXPECT_EQ(journal->controller_set_state, 0);
}

TEST(Vst3Instance, RefusedStatesAreErrors) {
  PluginJournal gain_journal("test-gain3");
  auto gain = load("test-gain3");
  // The component blob is at fault here. The plug-in's result code is carried into the error text.
  const auto refused = gain.instance->load_state({{'n', 'o', 'p', 'e'}, {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            "плагин не принял сохранённое состояние (код " + std::to_string(abi::kInvalidArgument) + ")");

  PluginJournal journal("test-synth3");
  // Set before loading, so the plug-in refuses from its first request on.
  journal.set("refuse_state", 1);
  auto synth = load("test-synth3");
  const auto saved = synth.instance->save_state();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().chain(), "плагин не отдал состояние");
}

TEST(Vst3Instance, EachIgnoredControllerIsReportedOnce) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3");
  // The low half of the status byte is the channel counted from 0, so 0xB2 is a controller on
  // channel 3 as the notice numbers it. A hundred equal messages over two blocks must leave one
  // notice.
  std::vector<BlockEvent> many(50, BlockEvent{0, 0xB2, 1, 64});
  synth.processor->process(many, 64, std::nullopt);
  synth.processor->process(many, 64, std::nullopt);
  EXPECT_EQ(synth.instance->take_notices(),
            std::vector<std::string>{
                "«Test Synth 3»: CC 1 на канале 3 не назначен плагином (IMidiMapping), сообщение игнорируется"});
  synth.processor->process(many, 64, std::nullopt);
  // Taking the notices empties the list but does not forget what was reported, so the same
  // controller stays quiet.
  EXPECT_TRUE(synth.instance->take_notices().empty());
  // Controller 7 is mapped and gives no notice. The other two come out with CC 64 first although
  // the aftertouch was sent before it, so the order of notices is not the order of arrival.
  synth.processor->process(std::vector<BlockEvent>{{0, 0xD2, 9, 0}, {0, 0xB0, 64, 127}, {0, 0xB0, 7, 1}}, 64,
                           std::nullopt);
  EXPECT_EQ(synth.instance->take_notices(),
            (std::vector<std::string>{
                "«Test Synth 3»: CC 64 на канале 1 не назначен плагином (IMidiMapping), сообщение игнорируется",
                "«Test Synth 3»: aftertouch на канале 3 не назначен плагином (IMidiMapping), сообщение игнорируется"}));

  PluginJournal gain_journal("test-gain3");
  auto gain = load("test-gain3");
  // Pitch bend and program change are not numbered controllers but are reported the same way when
  // the plug-in has no mapping for them.
  gain.processor->process(std::vector<BlockEvent>{{0, 0xE2, 0, 64}, {0, 0xC2, 3, 0}}, 64, std::nullopt);
  EXPECT_EQ(gain.instance->take_notices(),
            (std::vector<std::string>{
                "«Test Gain 3»: pitch bend на канале 3 не назначен плагином (IMidiMapping), сообщение игнорируется",
                "«Test Gain 3»: program change на канале 3 не назначен плагином (IMidiMapping), сообщение "
                "игнорируется"}));
}

TEST(Vst3Instance, ALatencyChangeIsTakenOnce) {
  PluginJournal journal("test-gain3");
  auto gain = load("test-gain3");
  EXPECT_FALSE(gain.instance->take_latency_changed());
  // The parameter is normalized: 0.125 of 1024 frames is the latency of 128 read at the end.
  ASSERT_EQ(journal.edit(2, 128.0 / 1024.0), abi::kResultOk);
  EXPECT_TRUE(gain.instance->take_latency_changed());
  // Taking the flag clears it, so one change leads to one reaction by the caller.
  EXPECT_FALSE(gain.instance->take_latency_changed());
  EXPECT_EQ(gain.instance->latency(), 128u);
}

// What the frame asked of the window.
struct Sized {
  engine::plugin::WindowHandle window = 0;
  engine::plugin::Size size;
  int calls = 0;
};
// Shared by the tests of this process, so expect_view_runs clears it before calls are counted.
Sized sized;
void record_size(engine::plugin::WindowHandle window, engine::plugin::Size size) {
  // The old count is read while the new value is being built, before the assignment overwrites it.
  sized = {window, size, sized.calls + 1};
}

// Pumps the run loops until the condition holds (at most 2 s).
template <typename F>
bool pump_until(F condition) {
  // 200 turns of 10 ms give the 2 s. The condition is asked before the pump, so one that already
  // holds costs no wait.
  for (int i = 0; i < 200 && !condition(); ++i) {
    pump_run_loops();
#ifdef _WIN32
    platform::pump_messages();  // Windows views run on their windows' messages
#endif
    // Gives timers time to fall due; without it the turns would be over before a timer could fire.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more, so that what the last turn brought about still counts.
  return condition();
}

// The open view draws on its timer, reads what the test pokes, and has its window resized when it asks.
void expect_view_runs(const PluginJournal& journal, engine::plugin::WindowHandle window) {
  // Three calls, not one, to show that the timer repeats.
  EXPECT_TRUE(pump_until([&] { return journal->timer_calls >= 3; }));
  journal.poke();
  EXPECT_TRUE(pump_until([&] { return journal->fd_calls >= 1; }));
  sized = {};
  // No pumping follows: the window is asked for its new size within the call itself, before resize
  // returns.
  ASSERT_EQ(journal.resize(640, 20), abi::kResultOk);
  EXPECT_EQ(sized.calls, 1);
  EXPECT_EQ(sized.window, window);
  EXPECT_EQ(sized.size, (engine::plugin::Size{640, 20}));
}

#ifdef _WIN32
TEST(Vst3Instance, TheViewIsAChildOfTheHostWindowPaintedFromItsMessages) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3", nullptr, record_size);
  auto& instance = static_cast<Vst3Instance&>(*synth.instance);
  auto window = platform::editor_windows()("test-synth3", {400, 300});
  // Wine makes its windows on the X display DISPLAY names.
  KELVANE_REQUIRE(window.ok(), "needs a display for wine's windows (DISPLAY): " + window.error().chain());
  const platform::WindowHandle parent = (*window)->handle();
  ASSERT_TRUE(instance.open_editor(parent).ok());
  EXPECT_EQ(journal->parent, parent);
  EXPECT_STREQ(journal->platform_type, "HWND");
  // The journal keeps the window as a plain number, so it is turned back into a handle here.
  const auto child = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(journal->child_window));
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(IsChild(reinterpret_cast<HWND>(parent), child));
  expect_view_runs(journal, parent);
  RECT area{};
  // The view's own window must have followed to 640 by 20, not only the host's window around it.
  ASSERT_TRUE(GetClientRect(child, &area));
  EXPECT_EQ(area.right - area.left, 640);
  EXPECT_EQ(area.bottom - area.top, 20);

  instance.close_editor();
  EXPECT_EQ(journal->removed_calls, 1);
  EXPECT_EQ(journal->views_alive, 0);
  // The plug-in's window is really destroyed, not just hidden or detached.
  EXPECT_FALSE(IsWindow(child));
  const int timers = journal->timer_calls;
  // About 100 ms of messages: a timer left behind by the view would fire in that time and raise
  // the count.
  for (int i = 0; i < 5; ++i) {
    platform::pump_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(journal->timer_calls, timers);
}
#else
TEST(Vst3Instance, TheViewLivesInTheHostWindowOnTheHostRunLoop) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3", nullptr, record_size);
  auto& instance = static_cast<Vst3Instance&>(*synth.instance);
  // The size is known before the editor is opened, so a host window can be made to fit.
  EXPECT_EQ(instance.editor_size(), (engine::plugin::Size{400, 300}));
  // The window handle is all the plug-in is given; this test has no display behind it.
  ASSERT_TRUE(instance.open_editor(0x5a5a).ok());
  EXPECT_EQ(journal->views_created, 1);
  EXPECT_EQ(journal->attached_calls, 1);
  EXPECT_EQ(journal->parent, 0x5a5au);
  EXPECT_STREQ(journal->platform_type, "X11EmbedWindowID");
  EXPECT_EQ(journal->run_loop_found, 1);

  expect_view_runs(journal, 0x5a5a);
  // A granted resize is told back to the view exactly once.
  EXPECT_EQ(journal->on_size_calls, 1);
  EXPECT_EQ(journal->last_size.right, 640);
  // A view that asks again from its onSize: its window follows, and the asking ends.
  journal.set("resize_again", 1);
  ASSERT_EQ(journal.resize(300, 200), abi::kResultOk);
  // One call from the resize in expect_view_runs, then two here: 300 by 200 as asked, and 310 by
  // 200 from the view's own request inside onSize.
  EXPECT_EQ(sized.calls, 3);
  EXPECT_EQ(sized.size, (engine::plugin::Size{310, 200}));
  // Only one more than before: the nested request resizes the window but does not call onSize
  // again. Otherwise the view would ask again from there without end.
  EXPECT_EQ(journal->on_size_calls, 2);
  journal.set("resize_again", 0);

  instance.close_editor();
  EXPECT_EQ(journal->removed_calls, 1);
  EXPECT_EQ(journal->views_alive, 0);
  // Timers and event handlers of the view are gone from the frame, so the pumping below has
  // nothing of the view's to call.
  EXPECT_EQ(instance.frame().registrations(), 0u);
  const int timers = journal->timer_calls, fds = journal->fd_calls;
  // Leaves the closed view something to read; a handler still registered would pick it up and
  // raise fd_calls.
  journal.poke();
  for (int i = 0; i < 10; ++i) {
    pump_run_loops();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(journal->timer_calls, timers);
  EXPECT_EQ(journal->fd_calls, fds);
  EXPECT_EQ(journal.resize(100, 100), abi::kResultFalse);  // no view any more

  // Opened again: a new view, the run loop again.
  ASSERT_TRUE(instance.open_editor(0x5a5b).ok());
  EXPECT_EQ(journal->views_created, 2);
  // The journal's counter runs on across views, so passing the old value proves that the new
  // view's timer works.
  EXPECT_TRUE(pump_until([&] { return journal->timer_calls > timers; }));
}
#endif

TEST(Vst3Instance, AViewIsRemovedWhenTheInstanceGoes) {
  PluginJournal journal("test-synth3");
  auto synth = load("test-synth3");
  ASSERT_TRUE(synth.instance->open_editor(1).ok());
  // No close_editor before this: destroying the instance has to take the view out itself.
  synth.instance.reset();
  EXPECT_EQ(journal->removed_calls, 1);
  EXPECT_EQ(journal->views_alive, 0);
  const int timers = journal->timer_calls;
  for (int i = 0; i < 5; ++i) {
    // The loops are pumped with the instance gone; a registration left over would call into a view
    // that no longer exists.
    pump_run_loops();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(journal->timer_calls, timers);
}

TEST(Vst3Instance, ViewsThatRefuseOrHaveNoSize) {
  PluginJournal refusing_journal("test3-attach-refused");
  auto refusing = load("test3-attach-refused");
  // The second round shows that a failed opening leaves the instance able to try again, with the
  // same outcome.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const auto opened = refusing.instance->open_editor(7);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().chain(), "плагин не встроил редактор в окно");
    EXPECT_EQ(refusing_journal->attached_calls, attempt);
    EXPECT_EQ(refusing_journal->frames_set, 2 * attempt);  // set, then taken back
  }
  // removed answers a successful attached, and there was none.
  EXPECT_EQ(refusing_journal->removed_calls, 0);

  PluginJournal zero_journal("test3-zero-view");
  auto zero = load("test3-zero-view");
  // A view of no size gives no size at all, not 0 by 0, yet it can still be opened and closed.
  EXPECT_EQ(zero.instance->editor_size(), std::nullopt);
  ASSERT_TRUE(zero.instance->open_editor(7).ok());
  zero.instance->close_editor();
  EXPECT_EQ(zero_journal->removed_calls, 1);
}

TEST(Vst3Instance, ResizeRequestsNeedAViewAndASize) {
  auto frame = com::make<PlugFrame>(record_size);
  // The rectangle is a usable one, so the refusal below can only come from the missing view.
  abi::ViewRect rect{0, 0, 10, 10};
  EXPECT_EQ(frame->resizeView(nullptr, &rect), abi::kInvalidArgument);
  EXPECT_EQ(frame->registerTimer(nullptr, 10), abi::kInvalidArgument);
  EXPECT_EQ(frame->unregisterEventHandler(nullptr), abi::kInvalidArgument);
  void* obj = nullptr;
  ASSERT_EQ(frame->queryInterface(abi::IRunLoop::iid.bytes, &obj), abi::kResultOk);
  // The run loop is the frame under another interface and shares its count: 1 from make, 2 after
  // the query, 1 after this release.
  EXPECT_EQ(static_cast<abi::IRunLoop*>(obj)->release(), 1u);
  EXPECT_EQ(frame->queryInterface(abi::IPlugView::iid.bytes, &obj), abi::kNoInterface);
}

}  // namespace
}  // namespace vst3host::instance
