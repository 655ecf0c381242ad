#pragma once
// The control-thread face of a bridged plug-in: every operation that needs the plug-in is a request to its bridge.

#include <memory>
#include <optional>
#include <string>

#include "engine/plugin.h"
#include "vst2host/bridge/control.h"
#include "vst2host/bridge/link.h"

namespace vst2host::bridge {

class BridgeInstance final : public engine::plugin::PluginInstance {
 public:
  // name: the bridge's name for the plug-in, shown with " (32-бит)".
  BridgeInstance(std::string name, std::string vendor, bool has_editor, std::shared_ptr<Link> link,
                 std::unique_ptr<Control> control, Timeouts timeouts);
  // Ends the bridge: a quit request unless it crashed, a second for it to end, then a kill.
  ~BridgeInstance() override;

  std::string name() override { return name_; }
  std::string vendor() override { return vendor_; }
  std::string format() override { return "VST2"; }
  bool has_editor() override { return has_editor_; }
  // The bridge sizes its own window.
  std::optional<engine::plugin::Size> editor_size() override { return std::nullopt; }
  // Asks the bridge to open its window, titled "{name} — Kelvane"; the parent is not used.
  common::Status open_editor(engine::plugin::WindowHandle parent) override;
  void close_editor() override;
  // The bridge idles its own editor.
  void idle() override {}
  // Marks the plug-in crashed once its bridge process has ended.
  void service() override;
  bool accepts_controller(std::uint8_t, std::uint16_t) override { return true; }
  std::optional<engine::plugin::Size> take_resize_request() override { return std::nullopt; }
  std::uint32_t latency() override { return 0; }
  bool take_latency_changed() override { return false; }
  common::Result<engine::plugin::PluginState> save_state() override;
  common::Status load_state(const engine::plugin::PluginState& state) override;
  bool editor_in_own_window() override { return true; }
  // "плагин упал", else "плагин завис", else none.
  std::optional<std::string> status() override;
  std::vector<std::string> take_notices() override { return {}; }

 private:
  // The request's reply; refused without a word to the bridge once it has crashed.
  common::Result<Reply> call(const Request& request);

  std::string name_;
  std::string vendor_;
  bool has_editor_;
  bool editor_open_ = false;
  std::shared_ptr<Link> link_;
  std::unique_ptr<Control> control_;
  Timeouts timeouts_;
};

}  // namespace vst2host::bridge
