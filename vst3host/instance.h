#pragma once
// The control-thread face of a VST 3 plug-in: its editor view in a host window, values back to the controller,
// latency, the two state blobs, and the MIDI controllers it takes or ignores.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/plugin.h"
#include "vst3host/controllers.h"
#include "vst3host/plug_frame.h"
#include "vst3host/shared.h"

namespace vst3host::instance {

class Vst3Instance final : public engine::plugin::PluginInstance {
 public:
  struct Parts {
    std::string name;
    std::string vendor;
    // Yes per MIDI controller table entry that the plug-in maps a parameter to.
    std::array<bool, kTableSize> accepted{};
    std::shared_ptr<Shared> shared;
    com::Ptr<PlugFrame> frame;
    std::shared_ptr<NoticeBits> notices;
    std::shared_ptr<ValueRing> values;
  };
  explicit Vst3Instance(Parts parts);
  // Removes an open view, then lets go of the shared state.
  ~Vst3Instance() override;

  std::string name() override { return parts_.name; }
  std::string vendor() override { return parts_.vendor; }
  std::string format() override { return "VST3"; }
  bool has_editor() override { return static_cast<bool>(parts_.shared->controller); }
  std::optional<engine::plugin::Size> editor_size() override;
  common::Status open_editor(engine::plugin::WindowHandle parent) override;
  void close_editor() override;
  void idle() override {}
  void service() override;
  bool accepts_controller(std::uint8_t channel, std::uint16_t controller) override;
  std::optional<engine::plugin::Size> take_resize_request() override { return std::nullopt; }
  std::uint32_t latency() override { return parts_.shared->processor->getLatencySamples(); }
  bool take_latency_changed() override { return parts_.shared->handler->take_latency_changed(); }
  common::Result<engine::plugin::PluginState> save_state() override;
  common::Status load_state(const engine::plugin::PluginState& state) override;
  bool editor_in_own_window() override { return false; }
  std::optional<std::string> status() override { return std::nullopt; }
  std::vector<std::string> take_notices() override;

  // The frame around the view (for the editor pump and tests).
  PlugFrame& frame() { return *parts_.frame.get(); }

 private:
  // The held view, else a new one that supports embedding into this system's editor window; null when the plug-in gives none.
  abi::IPlugView* view();
  void drop_view();

  Parts parts_;
  com::Ptr<abi::IPlugView> view_;
  std::array<std::uint64_t, kNoticeWords> reported_{};
};

}  // namespace vst3host::instance
