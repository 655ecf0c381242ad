// The bridge's commands on its main thread, with the 64-bit test plug-ins loaded in process.

#include "ostrel/state.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "engine/tests/fakes.h"
#include "ostrel/tests/support.h"
#include "vst2host/instance.h"

namespace ostrel {
namespace {

using namespace testing;
using namespace std::chrono_literals;

common::Result<bridge::Reply> run(State& state, bridge::Request request) { return handle(state, request); }

std::string error_of(const common::Result<bridge::Reply>& result) {
  return result.ok() ? std::string("(ok)") : result.error().chain();
}

TEST(OstrelHandle, BeforeALoadOnlyClosingAndQuittingSucceed) {
  State state(nullptr);
  EXPECT_EQ(error_of(run(state, bridge::GetState{})), "плагин не загружен");
  EXPECT_EQ(error_of(run(state, bridge::SetState{"S0xWMg=="})), "плагин не загружен");
  EXPECT_EQ(error_of(run(state, bridge::OpenEditor{"t"})), "плагин не загружен");
  for (const bridge::Request& request : {bridge::Request(bridge::CloseEditor{}), bridge::Request(bridge::Quit{})}) {
    const auto reply = run(state, request);
    ASSERT_TRUE(reply.ok()) << reply.error().chain();
    bridge::Reply expected;
    expected.ok = true;
    EXPECT_EQ(*reply, expected);
  }
}

TEST(OstrelHandle, LoadRepliesWithWhatThePluginSaysAndStartsRendering) {
  ClientChannel client;
  State state(nullptr);
  const auto reply = run(state, load_request("test-synth", client.base));
  ASSERT_TRUE(reply.ok()) << reply.error().chain();
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->error, "");
  EXPECT_EQ(reply->name, "Test Synth");
  EXPECT_EQ(reply->vendor, "Kelvane Tests");
  EXPECT_TRUE(reply->is_synth);
  EXPECT_EQ(reply->outputs, 2u);
  EXPECT_EQ(reply->inputs, 0u);
  EXPECT_TRUE(reply->has_editor);
  EXPECT_EQ(reply->bus_names, std::vector<std::string>{"Main"});
  EXPECT_EQ(reply->data, "");
  EXPECT_EQ(engine::plugin::BLOCK_SIZE.load(), 256u);

  ASSERT_TRUE(client.round_trip(100));
  EXPECT_EQ(bridge::section::get<std::uint32_t>(client.channel.data(), bridge::section::kOutFrames), 100u);
  EXPECT_EQ(bridge::section::get<std::uint32_t>(client.channel.data(), bridge::section::kOutChannels), 2u);
}

TEST(OstrelHandle, BlockSizeComesFromTheLoad) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1024}, {1, 16}, {8, 16}, {16, 16}, {256, 256},
                                                           {1024, 1024}, {5000, 1024}};
  for (const auto& [asked, block] : cases) {
    EXPECT_EQ(block_size_for(asked), block) << asked;
  }
  ClientChannel client;
  State state(nullptr);
  ASSERT_TRUE(run(state, load_request("test-gain", client.base, 5000)).ok());
  EXPECT_EQ(engine::plugin::BLOCK_SIZE.load(), 1024u);
  // A load that fails later still sets it.
  EXPECT_FALSE(run(state, bridge::Load{"/nonexistent.so", 48000.0, ClientChannel().base, 8}).ok());
  EXPECT_EQ(engine::plugin::BLOCK_SIZE.load(), 16u);
}

TEST(OstrelHandle, AFailedSecondLoadLeavesTheFirstPlayingASuccessfulOneReplacesIt) {
  ClientChannel first;
  State state(nullptr);
  ASSERT_TRUE(run(state, load_request("test-synth", first.base)).ok());

  ClientChannel second;
  const auto failed = run(state, bridge::Load{"/nonexistent/plugin.so", 48000.0, second.base, 256});
  EXPECT_EQ(error_of(failed).rfind("не удалось прочитать /nonexistent/plugin.so: ", 0), 0u) << error_of(failed);
  const auto no_channel = run(state, load_request("test-gain", unique_base()));
  EXPECT_EQ(error_of(no_channel).rfind("общая память хоста: ", 0), 0u) << error_of(no_channel);
  EXPECT_TRUE(first.round_trip(64)) << "the first plug-in still plays";
  EXPECT_EQ(state.current->instance->name(), "Test Synth");

  // The bridge took the names of the channel it opened, loaded or not: each load comes with a channel of its own,
  // as the host's always does.
  EXPECT_FALSE(bridge::Channel::open(second.base).ok()) << "the failed load's names are gone";
  ClientChannel third;
  const auto replaced = run(state, load_request("test-gain", third.base));
  ASSERT_TRUE(replaced.ok()) << replaced.error().chain();
  EXPECT_EQ(replaced->name, "Test Gain");
  EXPECT_FALSE(replaced->is_synth);
  EXPECT_TRUE(third.round_trip(64));
  EXPECT_FALSE(first.round_trip(64, 300ms)) << "the first plug-in's audio thread has ended";
}

TEST(OstrelHandle, StateGoesOutAsBase64AndComesBack) {
  ClientChannel client;
  State state(nullptr);
  ASSERT_TRUE(run(state, load_request("test-synth", client.base)).ok());
  const auto saved = run(state, bridge::GetState{});
  ASSERT_TRUE(saved.ok()) << saved.error().chain();
  const auto blob = common::base64::decode(saved->data);
  ASSERT_TRUE(blob.ok());
  ASSERT_GE(blob->size(), vst2host::plugin::kStateHeader);
  EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "KLV2");

  EXPECT_TRUE(run(state, bridge::SetState{saved->data}).ok());
  EXPECT_EQ(error_of(run(state, bridge::SetState{"AAE"})),
            common::base64::decode("AAE").error().chain());
  EXPECT_EQ(error_of(run(state, bridge::SetState{common::base64::encode(std::string_view("XYZW12345"))})),
            "это не сохранённое состояние VST2");
}

// An instance whose editor has set sizes before and after opening, and asks for resizes.
class SizedEditor final : public engine::testing::QuietInstance {
 public:
  bool has_editor() override { return true; }
  std::optional<engine::plugin::Size> editor_size() override { return open ? after : before; }
  common::Status open_editor(engine::plugin::WindowHandle parent) override {
    open = parent != 0;
    return common::ok();
  }
  void close_editor() override { open = false; }
  void idle() override { ++idles; }
  std::optional<engine::plugin::Size> take_resize_request() override { return std::exchange(resize, std::nullopt); }

  std::optional<engine::plugin::Size> before, after, resize;
  bool open = false;
  int idles = 0;
};

TEST(OstrelHandle, EditorSizesHaveTheirMinimumAndFollowThePlugin) {
  struct Case {
    std::optional<engine::plugin::Size> before, after;
    std::vector<engine::plugin::Size> sizes;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {{800, 600}}},
      {engine::plugin::Size{20, 10}, engine::plugin::Size{20, 10}, {{50, 30}, {50, 30}}},
      {engine::plugin::Size{400, 300}, engine::plugin::Size{640, 480}, {{400, 300}, {640, 480}}},
  };
  for (const auto& c : cases) {
    WindowLog windows;
    State state(recorded_windows(windows));
    auto instance = std::make_unique<SizedEditor>();
    SizedEditor& editor = *instance;
    editor.before = c.before;
    editor.after = c.after;
    state.current = std::make_unique<Loaded>(std::move(instance), std::nullopt);
    ASSERT_TRUE(run(state, bridge::OpenEditor{"t"}).ok());
    EXPECT_EQ(windows.sizes, c.sizes);
    EXPECT_TRUE(editor.open);
  }

  // A visible editor is idled at most every 33 ms, and its resize requests reach the window.
  WindowLog windows;
  State state(recorded_windows(windows));
  auto instance = std::make_unique<SizedEditor>();
  SizedEditor& editor = *instance;
  state.current = std::make_unique<Loaded>(std::move(instance), std::nullopt);
  ASSERT_TRUE(run(state, bridge::OpenEditor{"t"}).ok());
  const auto start = std::chrono::steady_clock::now() + 1s;
  editor.resize = engine::plugin::Size{10, 700};
  service_editor(state, start);
  service_editor(state, start + 20ms);
  EXPECT_EQ(editor.idles, 1);
  service_editor(state, start + 40ms);
  EXPECT_EQ(editor.idles, 2);
  EXPECT_EQ(windows.sizes.back(), (engine::plugin::Size{50, 700}));
}

TEST(OstrelHandle, EditorWindowOpensOnceSizedByThePluginAndClosesWithItsCloseBox) {
  ClientChannel client;
  WindowLog windows;
  State state(recorded_windows(windows));
  ASSERT_TRUE(run(state, load_request("test-synth", client.base)).ok());

  ASSERT_TRUE(run(state, bridge::OpenEditor{"Test Synth (32-бит) — Kelvane"}).ok());
  ASSERT_TRUE(run(state, bridge::OpenEditor{"again"}).ok());
  EXPECT_EQ(windows.made, 1);
  EXPECT_EQ(windows.shown, 2) << "the second request shows the one window again";
  EXPECT_EQ(windows.titles, std::vector<std::string>{"Test Synth (32-бит) — Kelvane"});
  // The test synth's editor is 200 wide and 120 high, before and after opening.
  EXPECT_EQ(windows.sizes, (std::vector<engine::plugin::Size>{{200, 120}, {200, 120}}));

  auto& window = static_cast<RecordedWindow&>(*state.current->editor);
  window.hide();
  const auto later = std::chrono::steady_clock::now() + 1s;
  service_editor(state, later);
  EXPECT_EQ(state.current->editor, nullptr);
  EXPECT_EQ(windows.destroyed, 1);
  ASSERT_TRUE(run(state, bridge::OpenEditor{"new"}).ok());
  EXPECT_EQ(windows.made, 2) << "after the close box, a new window";

  ASSERT_TRUE(run(state, bridge::CloseEditor{}).ok());
  EXPECT_EQ(windows.destroyed, 2);
  ASSERT_TRUE(run(state, bridge::CloseEditor{}).ok()) << "also without a window";
}

TEST(OstrelHandle, APluginThatRefusesItsEditorLeavesNoWindow) {
  ClientChannel client;
  WindowLog windows;
  State state(recorded_windows(windows));
  ASSERT_TRUE(run(state, load_request("test-gain", client.base)).ok());
  EXPECT_EQ(error_of(run(state, bridge::OpenEditor{"Gain"})), "у плагина нет редактора");
  EXPECT_EQ(windows.made, 1);
  EXPECT_EQ(windows.destroyed, 1);
  EXPECT_EQ(state.current->editor, nullptr);
  // The 800 × 600 default: the gain names no editor size.
  EXPECT_EQ(windows.sizes.front(), (engine::plugin::Size{800, 600}));
}

}  // namespace
}  // namespace ostrel
