#pragma once
// What the tests of bridged plug-ins share: the check that 32-bit programs run here, the leftovers a bridge
// must not leave, and a bridged plug-in taken apart so that tests can drive its blocks one by one.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/paths.h"
#include "tests/support/processes.h"
#include "vst2host/bridge/instance.h"
#include "vst2host/bridge/load.h"
#include "vst2host/bridge/processor.h"
#include "vst2host/tests/render.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::testing {

using namespace std::chrono_literals;

// Empty when the 32-bit ostrel beside this program starts and ends (natively or through qemu-i386), else why not.
inline std::string bridge_unavailable() {
  static const std::string reason = [] {
    const auto program = bridge::bridge_program();
    if (!program.ok() || !std::filesystem::exists(*program))
      return std::string("no 32-bit ostrel beside the test program: the 32-bit toolchain (g++-multilib, "
                         "libx11-dev:i386) is missing");
    platform::ChildOptions options;
    options.input = platform::Stream::Discard;
    options.output = platform::Stream::Discard;
    options.error = platform::Stream::Discard;
    auto child = platform::ChildProcess::spawn(*program, {}, options);
    if (!child.ok()) return "neither the kernel nor qemu-i386 runs 32-bit programs: " + child.error().chain();
    const auto ended = child->wait_for(std::chrono::seconds(30));
    if (!ended.ok() || !ended->has_value() || **ended != 0) return std::string("the 32-bit ostrel does not run here");
    return std::string();
  }();
  return reason;
}

#define KELVANE_REQUIRE_BRIDGE() KELVANE_REQUIRE(::vst2host::testing::bridge_unavailable().empty(), \
                                                 ::vst2host::testing::bridge_unavailable())

// What a bridge may not leave behind: bridge processes started by this one (running or not yet reaped) and
// shared objects named for this process.
inline std::string leftovers() {
  std::string found;
  const std::string ours = fmt::format("KelvaneBridge-{}-", ::getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
    if (entry.path().filename().string().find(ours) != std::string::npos) found += " " + entry.path().string();
  for (const auto& process : kelvane::testing::processes()) {
    // A zombie has no command line left: count it whatever it was.
    if (process.parent == ::getpid() && (process.state == 'Z' || process.command.find("ostrel") != std::string::npos))
      found += fmt::format(" process {} ({})", process.pid, process.state);
  }
  return found;
}

using kelvane::testing::stop_process;

// Waits until the condition holds, at most the time-out.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A bridged plug-in with its parts in reach: the process id, the link, the processor and the instance.
struct Bridged {
  pid_t pid = -1;
  std::shared_ptr<bridge::Link> link;
  std::unique_ptr<bridge::BridgeProcessor> processor;
  std::unique_ptr<bridge::BridgeInstance> instance;
  bridge::Reply reply;

  // Hands a block to the bridge (collecting the one before) and waits until the bridge has rendered it.
  // Returns the output of the block before, as the processor plays it now.
  Rendered block(std::vector<engine::event::BlockEvent> events, std::size_t frames, const Rendered* input = nullptr) {
    Rendered out = render_block(*processor, std::move(events), frames, input);
    EXPECT_TRUE(eventually([&] { return link->channel.done().signalled(); })) << "the bridge rendered no block";
    return out;
  }
};

inline common::Result<Bridged> bridged(const std::filesystem::path& plugin, bridge::Options options = {},
                                       double rate = 48000.0) {
  auto started = KV_TRY(bridge::start(plugin, rate, options));
  Bridged out;
  out.pid = started.control->process().pid();
  out.link = started.link;
  out.reply = started.reply;
  out.processor = std::make_unique<bridge::BridgeProcessor>(started.link, fresh_transport(),
                                                            std::clamp<std::uint32_t>(started.reply.outputs, 2, 32));
  out.instance = std::make_unique<bridge::BridgeInstance>(started.reply.name, started.reply.vendor,
                                                          started.reply.has_editor, std::move(started.link),
                                                          std::move(started.control), options.timeouts);
  return out;
}

}  // namespace vst2host::testing
