// The bridge client against the real 32-bit ostrel (through qemu-i386 where the kernel runs no 32-bit
// programs) and the 32-bit test plug-ins.

#include <signal.h>

#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "vst2host/bridge/channel.h"
#include "vst2host/load.h"
#include "vst2host/tests/bridge_support.h"

namespace vst2host::bridge {
namespace {

using namespace testing;
using engine::event::BlockEvent;
using vst2host::testing::Rendered;

// Every test that ran must leave nothing behind. TearDown runs after the test body's locals are
// destroyed, so plug-ins they held have been released by then; the check polls for up to 5 s
// because processes take a while to go.
class BridgeClient : public ::testing::Test {
 protected:
  void SetUp() override { KELVANE_REQUIRE_BRIDGE(); }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_TRUE(eventually([] { return leftovers().empty(); }, 5s)) << leftovers();
  }
};

// The maps file still lists a shared object after its name is removed, so it shows what a bridge
// holds when /dev/shm no longer does. For a process that is gone the result is empty.
std::string mappings_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/maps", pid));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(BridgeClient, NamesCountFromOneAndAreGoneOnceTheBridgeHasThem) {
  // Setting the counter makes the names predictable: the first load takes 1, the second 2.
  NEXT_ID.store(1);
  auto first = bridged(test_plugin("test-gain-32"));
  auto second = bridged(test_plugin("test-gain-32"));
  ASSERT_TRUE(first.ok() && second.ok()) << (first.ok() ? second.error().chain() : first.error().chain());
  const std::string ours = fmt::format("KelvaneBridge-{}-", ::getpid());
  EXPECT_NE(mappings_of(first->pid).find(ours + "1-shm"), std::string::npos) << mappings_of(first->pid);
  EXPECT_NE(mappings_of(second->pid).find(ours + "2-shm"), std::string::npos);
  EXPECT_NE(mappings_of(second->pid).find(ours + "2-done"), std::string::npos);
  // Both bridges still run here, so the names went while the objects were in use.
  EXPECT_EQ(leftovers().find("/dev/shm"), std::string::npos) << leftovers();
  first->instance.reset();
  second->instance.reset();
  auto third = load_bridged(test_plugin("test-gain-32"), 48000.0, fresh_transport());
  ASSERT_TRUE(third.ok());
  // Three loads used 1, 2 and 3, so 4 is next although two of them were released before the third.
  EXPECT_EQ(NEXT_ID.load(), 4u) << "released ones do not give their numbers back";
}

// The shared objects in /dev/shm named for this process.
std::vector<std::string> names_of_ours() {
  std::vector<std::string> found;
  const std::string ours = fmt::format("KelvaneBridge-{}-", ::getpid());
  std::error_code error;
  // With the error code passed in, a directory that cannot be opened gives an empty list instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
    if (entry.path().filename().string().find(ours) != std::string::npos) found.push_back(entry.path().string());
  return found;
}

// The bridge takes the names away as soon as it has the objects open, before its plug-in loads: a host killed while
// that load hangs leaves none behind. (A normal close and a bridge that dies leave none either: every test here
// checks at its end.)
TEST_F(BridgeClient, TheNamesGoOnceTheBridgeHasThemWhileItsPluginStillLoads) {
  Options options;
  // Longer than the 10 s of polling below, so the load is still waiting while the names are
  // checked.
  options.timeouts.load = 20s;
  // start blocks until the load ends, so it runs on its own thread. It reads options by reference,
  // which is why the thread is joined before the test returns.
  std::thread loading([&] { EXPECT_FALSE(start(test_plugin("test-hang-32"), 48000.0, options).ok()); });
  const std::string ours = fmt::format("KelvaneBridge-{}-", ::getpid());
  // Stays -1 until a bridge is found. The kill below must be guarded by that, since kill with -1
  // signals every process the user may signal.
  pid_t bridge = -1;
  const bool held_without_names = eventually(
      [&] {
        // start has not returned, so there is no pid to ask for: the bridge is found as a child of
        // this process with ostrel in its command.
        for (const auto& process : kelvane::testing::processes()) {
          if (process.parent != ::getpid() || process.command.find("ostrel") == std::string::npos) continue;
          bridge = process.pid;
          // Both must hold in the same look: the bridge maps the object and no name is left. An
          // empty directory alone would also be seen before the names are made.
          if (mappings_of(bridge).find(ours) != std::string::npos && names_of_ours().empty()) return true;
        }
        return false;
      },
      10s);
  EXPECT_TRUE(held_without_names) << "the bridge (" << bridge << ") maps " << mappings_of(bridge)
                                  << "; left in /dev/shm:" << ::testing::PrintToString(names_of_ours());
  // The load never ends by itself: the bridge dies instead.
  if (bridge > 0) ::kill(bridge, SIGKILL);
  loading.join();
  EXPECT_EQ(names_of_ours(), std::vector<std::string>{});
}

// Names left by an earlier process with the same id (a host killed during a load) are skipped, not fatal.
TEST_F(BridgeClient, NamesLeftByAnEarlierProcessAreSkipped) {
  // The two channels below occupy 7 and 8 and stay open, so the load starting at 7 has to move on
  // to 9.
  NEXT_ID.store(7);
  auto stale_one = Channel::create(fmt::format("Local\\KelvaneBridge-{}-7", ::getpid()));
  auto stale_two = Channel::create(fmt::format("Local\\KelvaneBridge-{}-8", ::getpid()));
  ASSERT_TRUE(stale_one.ok() && stale_two.ok());
  auto loaded = bridged(test_plugin("test-gain-32"));
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_NE(mappings_of(loaded->pid).find(fmt::format("KelvaneBridge-{}-9-shm", ::getpid())), std::string::npos)
      << mappings_of(loaded->pid);
}

TEST_F(BridgeClient, LoadsAPluginAsAnyOther) {
  // Goes through the general load, not the bridge's own, to show that a 32-bit file is sent to the
  // bridge by itself and that the result answers like any other plug-in.
  auto synth = plugin::load(test_plugin("test-synth-32"), 44100.0, fresh_transport());
  ASSERT_TRUE(synth.ok()) << synth.error().chain();
  EXPECT_EQ(synth->instance->name(), "Test Synth (32-бит)");
  EXPECT_EQ(synth->instance->vendor(), "Kelvane Tests");
  EXPECT_EQ(synth->instance->format(), "VST2");
  EXPECT_TRUE(synth->instance->has_editor());
  EXPECT_TRUE(synth->instance->editor_in_own_window());
  EXPECT_EQ(synth->instance->editor_size(), std::nullopt);
  EXPECT_EQ(synth->instance->latency(), 0u);
  EXPECT_EQ(synth->instance->status(), std::nullopt);
  EXPECT_TRUE(synth->instrument);
  EXPECT_EQ(synth->bus_names, std::vector<std::string>{"Main"});
  EXPECT_EQ(synth->processor->output_buses(), 1u);
  EXPECT_EQ(synth->processor->tail_samples(), 0xFFFFFFFFu);

  auto three = bridged(test_plugin("test-three-outputs-32"));
  ASSERT_TRUE(three.ok()) << three.error().chain();
  // The plug-in's three outputs are reported as 4, rounded up to whole stereo pairs.
  EXPECT_EQ(three->reply.outputs, 4u);
  EXPECT_EQ(three->reply.inputs, 0u);
  EXPECT_EQ(three->reply.bus_names, (std::vector<std::string>{"Front", "Out 3/4"}));
  EXPECT_EQ(three->processor->output_buses(), 2u);
  // This block only hands the work over; its sound comes out with the next call, which reads bus
  // 1.
  three->block({}, 32);
  const Rendered second_bus = render_block(*three->processor, {}, 32, nullptr, 1);
  EXPECT_EQ(second_bus.left, std::vector<float>(32, 0.75f));
  EXPECT_EQ(second_bus.right, std::vector<float>(32, 0.75f)) << "the third output twice";
}

TEST_F(BridgeClient, TheFirstBlockIsSilentThenEachPlaysTheOneBefore) {
  auto gain = bridged(test_plugin("test-gain-32"));
  ASSERT_TRUE(gain.ok()) << gain.error().chain();
  // Room for 12 blocks of 64. Each block starts at 64·k, so a block of 48 leaves 16 samples
  // unused.
  const Rendered sine = vst2host::testing::sine_input(64 * 12, 0.5f, 37.0);
  std::vector<Rendered> inputs, outputs;
  for (std::size_t k = 0; k < 12; ++k) {
    // Blocks of changing length, as a device with a varying buffer gives them.
    const std::size_t n = k % 3 == 2 ? 48 : 64;
    Rendered in;
    in.left.assign(sine.left.begin() + 64 * k, sine.left.begin() + 64 * k + n);
    in.right.assign(sine.right.begin() + 64 * k, sine.right.begin() + 64 * k + n);
    inputs.push_back(in);
    outputs.push_back(gain->block({}, n, &inputs.back()));
  }
  // Nothing was handed over before the first block, so there is nothing to play.
  EXPECT_EQ(outputs[0].peak(), 0.0f);
  for (std::size_t k = 1; k < outputs.size(); ++k) {
    const auto& before = inputs[k - 1];
    const std::size_t n = outputs[k].left.size();
    // Lengths differ between neighbours. Block 3 has 64 samples but follows one of 48, so its last
    // 16 must be zero; block 2 has 48 and plays only the first 48 of the 64 before it.
    for (std::size_t i = 0; i < n; ++i) {
      const float expected_left = i < before.left.size() ? before.left[i] : 0.0f;
      const float expected_right = i < before.right.size() ? before.right[i] : 0.0f;
      ASSERT_EQ(outputs[k].left[i], expected_left) << "block " << k << " sample " << i;
      ASSERT_EQ(outputs[k].right[i], expected_right) << "block " << k << " sample " << i;
    }
  }
}

TEST_F(BridgeClient, AMissingOrForeignBridgeProgramIsNamed) {
  const auto dir = kelvane::testing::fresh_temp_dir("bridge-program");
  Options options;
  // Nothing has been copied there yet, so the first load finds no program at all.
  options.program = dir / "ostrel";
  const auto missing = load_bridged(test_plugin("test-synth-32"), 48000.0, fresh_transport(), options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().chain(), "нет ostrel рядом с программой — 32-битные плагины не загрузить (см. README)");

  // The test program itself is a real executable of the wrong kind, so this load gets past the
  // missing-file check and must fail on what the file is.
  std::filesystem::copy_file(platform::executable_path(), options.program);
  const auto foreign = load_bridged(test_plugin("test-synth-32"), 48000.0, fresh_transport(), options);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().chain(),
            options.program.string() + " — не 32-битная сборка ostrel: пересоберите ostrel (см. README)");
  std::filesystem::remove_all(dir);
}

TEST_F(BridgeClient, OutputOfThePluginsOwnIsNoReply) {
  auto chatty = plugin::load(test_plugin("test-chatty-32"), 48000.0, fresh_transport());
  ASSERT_TRUE(chatty.ok()) << chatty.error().chain();
  EXPECT_EQ(chatty->instance->name(), "Test Synth (32-бит)");
  // Several rounds, because a line of the plug-in's own output taken for a reply would leave later
  // requests with the wrong answers.
  for (int round = 0; round < 3; ++round) {
    const auto saved = chatty->instance->save_state();
    ASSERT_TRUE(saved.ok()) << saved.error().chain();
    ASSERT_GT(saved->component.size(), 4u);
    EXPECT_EQ(std::string(saved->component.begin(), saved->component.begin() + 4), "KLV2");
    const auto restored = chatty->instance->load_state(*saved);
    EXPECT_TRUE(restored.ok()) << restored.error().chain();
    // Three bytes cannot hold the four-byte mark KLV2, so this state is refused.
    EXPECT_EQ(chatty->instance->load_state({{1, 2, 3}, {}}).error().chain(), "это не сохранённое состояние VST2");
  }
}

TEST_F(BridgeClient, AStoppedBridgeCostsSoundKeepsEventsAndIsHungAfter200Blocks) {
  Options options;
  // Keeps the save that is bound to fail below down to half a second.
  options.timeouts.request = 500ms;
  auto synth = bridged(test_plugin("test-synth-32"), options);
  ASSERT_TRUE(synth.ok()) << synth.error().chain();
  synth->block({}, 64);
  ASSERT_TRUE(stop_process(synth->pid));
  synth->processor->process({}, 64, std::nullopt);  // collects the first block and hands over the second

  // 205 blocks of 6 notes make 1230 events that the stopped bridge cannot take, more than the 1024
  // that go out later. The count also passes kHungAfter, so the status is seen on both sides of
  // the change.
  for (std::uint32_t k = 1; k <= 205; ++k) {
    std::vector<BlockEvent> events;
    for (std::uint8_t e = 0; e < 6; ++e) events.push_back({10, 0x90, static_cast<std::uint8_t>(40 + e), 100});
    const Rendered out = render_block(*synth->processor, events, 64);
    ASSERT_EQ(out.peak(), 0.0f) << "block " << k;
    EXPECT_EQ(synth->instance->status(), k >= kHungAfter ? std::optional<std::string>("плагин завис") : std::nullopt)
        << "block " << k;
  }
  // The stopped bridge owes the get_state reply when the next request goes out: that one gets its own answer.
  const auto saved = synth->instance->save_state();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().chain(), "помощник не ответил за 0.5 с");
  // The bridge runs again and still has both the old block and the unanswered get_state to deal
  // with.
  ASSERT_EQ(::kill(synth->pid, SIGCONT), 0);
  // Waits until the block handed over before the stop is done, so that the next block can be sent.
  EXPECT_TRUE(eventually([&] { return synth->link->channel.done().signalled(); }));
  // The state is invalid on purpose: its proper answer is a refusal, which cannot be confused with
  // the successful get_state reply still on its way.
  const auto refused = synth->instance->load_state({{'X', 'Y'}, {}});
  ASSERT_FALSE(refused.ok()) << "the late get_state reply answered set_state";
  EXPECT_EQ(refused.error().chain(), "это не сохранённое состояние VST2");
  const auto state = synth->instance->save_state();
  ASSERT_TRUE(state.ok()) << state.error().chain();
  EXPECT_EQ(std::string(state->component.begin(), state->component.begin() + 4), "KLV2");

  // The first completed block clears the mark; the kept events go out at offset 0, at most 1024.
  synth->block({{3, 0x90, 90, 100}}, 64);
  EXPECT_EQ(synth->instance->status(), std::nullopt);
  // The shared section still shows what the last block call handed over.
  const std::byte* s = synth->link->channel.data();
  EXPECT_EQ(section::get<std::uint32_t>(s, section::kEventCount), 1024u);
  // The notes were given at offset 10 and go out at 0, as their own blocks have passed. Note 40
  // comes first, so the oldest events are the ones kept.
  EXPECT_EQ(section::get<std::uint64_t>(s, section::kEvents), section::event_record(0, 0x90, 40, 100));
  // Record 1023 is the last one: 1023 % 6 is 3, which gives note 43.
  EXPECT_EQ(section::get<std::uint64_t>(s, section::kEvents + 1023 * section::kEventSize),
            section::event_record(0, 0x90, 40 + 1023 % 6, 100));
  // Again one block later, when the output of the block with the kept notes is collected.
  EXPECT_GT(synth->block({}, 64).peak(), 0.01f) << "the kept notes sound";
}

TEST_F(BridgeClient, AKilledBridgeIsCrashedAndRefusesRequests) {
  auto synth = bridged(test_plugin("test-synth-32"));
  ASSERT_TRUE(synth.ok()) << synth.error().chain();
  ASSERT_EQ(::kill(synth->pid, SIGKILL), 0);
  // The death is noticed by service, and not necessarily on the first call after the kill, hence
  // the polling.
  EXPECT_TRUE(eventually([&] {
    synth->instance->service();
    return synth->instance->status() == std::optional<std::string>("плагин упал");
  }));
  EXPECT_EQ(synth->instance->save_state().error().chain(), "плагин упал — перезапустите его");
  EXPECT_EQ(synth->instance->load_state({}).error().chain(), "плагин упал — перезапустите его");
  EXPECT_EQ(synth->instance->open_editor(0).error().chain(), "плагин упал — перезапустите его");
  // Has no result to check; it must simply return with the bridge gone.
  synth->instance->close_editor();
  // The processor stays usable after the crash and gives silence.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(render_block(*synth->processor, {}, 64).peak(), 0.0f);
  // Times the teardown alone, from here to the reset below.
  const auto started = std::chrono::steady_clock::now();
  synth->instance.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "no quit request waits for a dead bridge";
}

TEST_F(BridgeClient, PluginsThatDieOrHangInTheirEntryFailTheLoad) {
  const auto crash = test_plugin("test-crash-32");
  const auto crashed = load_bridged(crash, 48000.0, fresh_transport());
  ASSERT_FALSE(crashed.ok());
  // A crash is said as one at once, not after the load's time-out as a bridge that never answered.
  EXPECT_EQ(crashed.error().chain(), "32-битный плагин " + crash.string() + ": плагин упал — перезапустите его");

  Options options;
  // Short, since the plug-in hangs and the whole time is waited out; it appears in the message as
  // 1.5.
  options.timeouts.load = 1500ms;
  const auto hang = test_plugin("test-hang-32");
  const auto hung = load_bridged(hang, 48000.0, fresh_transport(), options);
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error().chain(), "32-битный плагин " + hang.string() + ": помощник не ответил за 1.5 с");

  const auto missing = load_bridged("/nonexistent/x.so", 48000.0, fresh_transport());
  ASSERT_FALSE(missing.ok());
  // rfind from position 0 tests for a prefix. What follows is the system's own reason, which the
  // test leaves open.
  EXPECT_EQ(missing.error().chain().rfind("32-битный плагин /nonexistent/x.so: не удалось прочитать /nonexistent/x.so: ",
                                          0),
            0u)
      << missing.error().chain();
}

TEST_F(BridgeClient, ABridgeWhoseHostIsGoneEndsItselfEvenWhenItsPluginHangs) {
  auto started = start(test_plugin("test-stuck-chunk-32"), 48000.0);
  ASSERT_TRUE(started.ok()) << started.error().chain();
  auto& control = *started->control;
  // The plug-in gets stuck while giving its state, so the call times out after 300 ms and leaves
  // the bridge busy inside the plug-in.
  const auto stuck = control.call(GetState{}, 300ms);
  ASSERT_FALSE(stuck.ok());
  // A closed input is what the bridge sees when its host is gone.
  control.process().input().close();
  const auto ended = control.process().wait_for(8s);
  // A wait that succeeds may still carry no value, which means the process had not ended within 8
  // s. The next check is the one that matters.
  ASSERT_TRUE(ended.ok());
  EXPECT_TRUE(ended->has_value()) << "the bridge still runs with its input closed";
}

TEST_F(BridgeClient, AClosingConsoleCutsRequestsAndTeardownAtItsDeadline) {
  auto stuck = bridged(test_plugin("test-stuck-chunk-32"));
  ASSERT_TRUE(stuck.ok()) << stuck.error().chain();
  const auto started = std::chrono::steady_clock::now();
  // One second for everything that follows: the request is cut at the deadline, as its message
  // shows, and the teardown starts once it has passed.
  set_close_deadline(started + 1s);
  const auto saved = stuck->instance->save_state();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().chain(), "помощник не ответил за 1 с");
  stuck->instance.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "past the deadline the bridge is killed at once";
  // Clears the deadline, which would otherwise outlive this test and cut short the requests of
  // later ones.
  set_close_deadline({});
}

}  // namespace
}  // namespace vst2host::bridge
