#pragma once
// The control-thread face of an in-process VST2 plug-in, with its "KLV2" state blob.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/plugin.h"
#include "vst2host/effect.h"

namespace vst2host::plugin {

class Vst2Instance final : public engine::plugin::PluginInstance {
 public:
  Vst2Instance(std::string name, std::string vendor, std::shared_ptr<Effect> effect, bool has_editor);
  // Closes an open editor, then lets go of the plug-in.
  ~Vst2Instance() override;

  std::string name() override { return name_; }
  std::string vendor() override { return vendor_; }
  std::string format() override { return "VST2"; }
  bool has_editor() override { return has_editor_; }
  std::optional<engine::plugin::Size> editor_size() override;
  common::Status open_editor(engine::plugin::WindowHandle parent) override;
  void close_editor() override;
  void idle() override;
  void service() override {}
  bool accepts_controller(std::uint8_t, std::uint16_t) override { return true; }
  std::optional<engine::plugin::Size> take_resize_request() override;
  std::uint32_t latency() override;
  bool take_latency_changed() override;
  common::Result<engine::plugin::PluginState> save_state() override;
  common::Status load_state(const engine::plugin::PluginState& state) override;
  bool editor_in_own_window() override { return false; }
  std::optional<std::string> status() override { return std::nullopt; }
  std::vector<std::string> take_notices() override { return {}; }

 private:
  std::string name_;
  std::string vendor_;
  std::shared_ptr<Effect> effect_;
  abi::SetParameterProc set_parameter_;
  abi::GetParameterProc get_parameter_;
  bool has_editor_;
  bool editor_open_ = false;
};

// The blob's layout: magic, kind, program, then the chunk or the parameter values.
inline constexpr char kStateMagic[4] = {'K', 'L', 'V', '2'};
inline constexpr std::uint8_t kStateChunk = 1;
inline constexpr std::uint8_t kStateParameters = 2;
inline constexpr std::size_t kStateHeader = 9;

// The state of a plug-in of program chunks holding `chunk` at `program`, as save_state gives it.
engine::plugin::PluginState chunk_state(std::span<const std::uint8_t> chunk, std::int32_t program = 0);

}  // namespace vst2host::plugin
