#pragma once
// What the bridge's tests share: channels made as the client makes them, recorded editor windows, requests.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "ostrel/state.h"
#include "vst2host/bridge/channel.h"
#include "vst2host/bridge/protocol.h"
#include "vst2host/tests/test_plugins.h"

namespace ostrel::testing {

namespace bridge = vst2host::bridge;
using vst2host::testing::test_plugin;

inline std::string unique_base() {
  static std::atomic<int> counter{0};
  return fmt::format("Local\\KelvaneOstrelTest-{}-{}", ::getpid(), counter++);
}

// The client's side of a channel.
struct ClientChannel {
  ClientChannel() : base(unique_base()), channel(std::move(*bridge::Channel::create(base))) {}
  std::string base;
  bridge::Channel channel;

  // Hands a block of `frames` to the bridge and waits for it to be rendered.
  bool round_trip(std::uint32_t frames, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    bridge::section::put<std::uint32_t>(channel.data(), bridge::section::kFrames, frames);
    bridge::section::put<std::uint32_t>(channel.data(), bridge::section::kOutFrames, 0);
    channel.request().set();
    return channel.done().wait(timeout);
  }
};

inline bridge::Load load_request(const std::string& plugin, const std::string& base, std::uint32_t max_block = 256) {
  return bridge::Load{test_plugin(plugin).string(), 48000.0, base, max_block};
}

// What happened to the editor windows a test made.
struct WindowLog {
  int made = 0;
  int destroyed = 0;
  int shown = 0;
  std::vector<std::string> titles;
  std::vector<engine::plugin::Size> sizes;  // the size at creation, then every resize
};

class RecordedWindow final : public EditorWindow {
 public:
  RecordedWindow(WindowLog& log, std::uintptr_t handle) : log_(log), handle_(handle) {}
  ~RecordedWindow() override { ++log_.destroyed; }
  engine::plugin::WindowHandle handle() const override { return handle_; }
  void show() override {
    ++log_.shown;
    visible_ = true;
  }
  bool visible() const override { return visible_; }
  void set_client_size(engine::plugin::Size size) override { log_.sizes.push_back(size); }
  // As the close box does.
  void hide() { visible_ = false; }

 private:
  WindowLog& log_;
  std::uintptr_t handle_;
  bool visible_ = false;
};

inline EditorWindowMaker recorded_windows(WindowLog& log) {
  return [&log](const std::string& title, engine::plugin::Size size) -> common::Result<std::unique_ptr<EditorWindow>> {
    ++log.made;
    log.titles.push_back(title);
    log.sizes.push_back(size);
    return std::unique_ptr<EditorWindow>(std::make_unique<RecordedWindow>(log, 0x1000 + log.made));
  };
}

}  // namespace ostrel::testing
