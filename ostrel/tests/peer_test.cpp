// kelvane's bridge client against the real bridge program in a process of its own: `ostrel64` of this build (the
// 32-bit `ostrel.exe` in the 32-bit Windows tree), and from 64-bit Windows the 32-bit tree's `ostrel.exe`.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "vst2host/arch.h"
#include "vst2host/bridge/instance.h"
#include "vst2host/bridge/load.h"
#include "vst2host/bridge/processor.h"
#include "vst2host/load.h"
#include "vst2host/tests/render.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::bridge {
namespace {

using namespace std::chrono_literals;
using testing::Rendered;

// One bridge program and the folder of the test plug-ins of its machine kind.
struct Peer {
  std::filesystem::path program;
  std::filesystem::path plugins;
  plugin::Arch arch;

  std::filesystem::path plugin(const std::string& name) const { return plugins / (name + plugin::kPluginExtension); }
};

Peer own_peer() {
  return {KELVANE_OSTREL_PEER, kelvane::testing::build_dir() / "tests" / "plugins", plugin::native_arch()};
}

// A started bridge with its processor and instance, driven block by block.
struct Bridged {
  std::shared_ptr<Link> link;
  std::unique_ptr<BridgeProcessor> processor;
  std::unique_ptr<BridgeInstance> instance;
  Reply reply;

  // Hands a block over (collecting the one before) and waits until the bridge has rendered it.
  Rendered block(std::size_t frames, const Rendered* input) {
    Rendered out = testing::render_block(*processor, {}, frames, input);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!link->channel.done().signalled() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(link->channel.done().signalled()) << "the bridge rendered no block";
    return out;
  }
};

common::Result<Bridged> start_on(const Peer& peer, const std::string& name, Options options = {}) {
  options.program = peer.program;
  options.arch = peer.arch;
  auto started = KV_TRY(start(peer.plugin(name), 48000.0, options));
  Bridged out;
  out.link = started.link;
  out.reply = started.reply;
  out.processor = std::make_unique<BridgeProcessor>(started.link, testing::fresh_transport(),
                                                    std::clamp<std::uint32_t>(started.reply.outputs, 2, 32));
  out.instance = std::make_unique<BridgeInstance>(started.reply.name, started.reply.vendor, started.reply.has_editor,
                                                  std::move(started.link), std::move(started.control),
                                                  options.timeouts);
  return out;
}

// The bridge answers the load as the plug-in does in process, and plays each block one block late, sample for
// sample.
void plays_one_block_late(const Peer& peer) {
  auto gain = start_on(peer, "test-gain");
  ASSERT_TRUE(gain.ok()) << gain.error().chain();
  EXPECT_EQ(gain->reply.outputs, 2u);
  EXPECT_FALSE(gain->reply.is_synth);
  EXPECT_EQ(gain->reply.name, "Test Gain");

  const Rendered sine = testing::sine_input(64 * 8, 0.5f, 37.0);
  std::vector<Rendered> inputs, outputs;
  inputs.reserve(8);
  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t n = k % 3 == 2 ? 48 : 64;
    Rendered in;
    in.left.assign(sine.left.begin() + 64 * k, sine.left.begin() + 64 * k + n);
    in.right.assign(sine.right.begin() + 64 * k, sine.right.begin() + 64 * k + n);
    inputs.push_back(in);
    outputs.push_back(gain->block(n, &inputs.back()));
  }
  EXPECT_EQ(outputs[0].peak(), 0.0f);
  for (std::size_t k = 1; k < outputs.size(); ++k) {
    const auto& before = inputs[k - 1];
    for (std::size_t i = 0; i < outputs[k].left.size(); ++i) {
      ASSERT_EQ(outputs[k].left[i], i < before.left.size() ? before.left[i] : 0.0f) << "block " << k << " at " << i;
      ASSERT_EQ(outputs[k].right[i], i < before.right.size() ? before.right[i] : 0.0f) << "block " << k << " at " << i;
    }
  }
  gain->instance.reset();
  EXPECT_FALSE(gain->link->crashed.load()) << "a bridge asked to quit is no crash";
}

// A plug-in that dies or hangs in its entry fails the load, and no bridge stays behind to block the next.
void a_dying_or_hanging_plugin_fails_the_load(const Peer& peer) {
  const auto crashed = start_on(peer, "test-crash");
  ASSERT_FALSE(crashed.ok());
  EXPECT_EQ(crashed.error().chain(),
            "32-битный плагин " + peer.plugin("test-crash").string() + ": плагин упал — перезапустите его");

  Options options;
  options.timeouts.load = 1500ms;
  const auto hung = start_on(peer, "test-hang", options);
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error().chain(), "32-битный плагин " + peer.plugin("test-hang").string() + ": помощник не ответил за 1.5 с");

  auto next = start_on(peer, "test-gain");
  EXPECT_TRUE(next.ok()) << next.error().chain();
}

// A bridge whose host has gone (its input ends) ends itself, even with its plug-in stuck in a call.
void ends_without_its_host(const Peer& peer) {
  Options options;
  options.program = peer.program;
  options.arch = peer.arch;
  auto started = start(peer.plugin("test-stuck-chunk"), 48000.0, options);
  ASSERT_TRUE(started.ok()) << started.error().chain();
  auto& control = *started->control;
  ASSERT_FALSE(control.call(GetState{}, 300ms).ok()) << "the plug-in never returns its state";
  control.process().input().close();
  const auto ended = control.process().wait_for(10s);
  ASSERT_TRUE(ended.ok());
  EXPECT_TRUE(ended->has_value()) << "the bridge still runs with its input closed";
}

TEST(OstrelPeer, AGainPlaysEachBlockOneBlockLate) { plays_one_block_late(own_peer()); }

TEST(OstrelPeer, APluginThatDiesOrHangsInItsEntryFailsTheLoad) {
  a_dying_or_hanging_plugin_fails_the_load(own_peer());
}

TEST(OstrelPeer, ABridgeWhoseHostIsGoneEndsItself) { ends_without_its_host(own_peer()); }

#if defined(_WIN32) && defined(_WIN64)
// The 32-bit tree, which scripts/test builds and names in KELVANE_WINDOWS32_BUILD_DIR; its programs run only
// where the 32-bit wine does, which the scripts say with KELVANE_WINDOWS32_RUNS=1.
std::filesystem::path x86_tree() {
  const char* tree = std::getenv("KELVANE_WINDOWS32_BUILD_DIR");
  return tree == nullptr ? std::filesystem::path() : std::filesystem::path(tree);
}

Peer x86_peer() { return {x86_tree() / "ostrel" / "ostrel.exe", x86_tree() / "tests" / "plugins", plugin::Arch::x86()}; }

bool x86_runs() {
  const char* runs = std::getenv("KELVANE_WINDOWS32_RUNS");
  return runs != nullptr && std::string_view(runs) == "1";
}

#define KELVANE_REQUIRE_X86_TREE() \
  if (x86_tree().empty()) GTEST_SKIP() << "no 32-bit tree named by KELVANE_WINDOWS32_BUILD_DIR (scripts/test names it)"

#define KELVANE_REQUIRE_X86_PEER()                                                                            \
  KELVANE_REQUIRE_X86_TREE();                                                                                \
  if (!x86_runs())                                                                                           \
  GTEST_SKIP() << "the 32-bit wine does not run here (KELVANE_WINDOWS32_RUNS): the kernel runs no 32-bit programs"

TEST(OstrelPeer, The32BitTreeHoldsAnX86BridgeAndX86PlugIns) {
  KELVANE_REQUIRE_X86_TREE();
  const Peer peer = x86_peer();
  for (const auto& file : {peer.program, peer.plugin("test-synth"), peer.plugin("test-gain"), peer.plugin("test-crash"),
                           peer.plugin("test-hang"), peer.plugin("test-stuck-chunk")}) {
    const auto arch = plugin::pe_arch(file);
    ASSERT_TRUE(arch.ok()) << file.string() << ": " << arch.error().chain();
    EXPECT_EQ(*arch, plugin::Arch::x86()) << file.string();
  }
  // Asked for as a bridge of another kind, it is refused before it starts.
  Options options;
  options.program = peer.program;
  options.arch = plugin::Arch::x64();
  const auto refused = start(peer.plugin("test-gain"), 48000.0, options);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().chain().find("не 64-бит сборка ostrel"), std::string::npos) << refused.error().chain();
}

TEST(OstrelPeer, A32BitGainPlaysEachBlockOneBlockLate) {
  KELVANE_REQUIRE_X86_PEER();
  plays_one_block_late(x86_peer());
}

TEST(OstrelPeer, A32BitPluginThatDiesOrHangsInItsEntryFailsTheLoad) {
  KELVANE_REQUIRE_X86_PEER();
  a_dying_or_hanging_plugin_fails_the_load(x86_peer());
}

TEST(OstrelPeer, A32BitBridgeWhoseHostIsGoneEndsItself) {
  KELVANE_REQUIRE_X86_PEER();
  ends_without_its_host(x86_peer());
}
#endif

}  // namespace
}  // namespace vst2host::bridge
