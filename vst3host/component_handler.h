#pragma once
// The host's component handler: edits from the plug-in's editor go to the audio thread, latency changes are noted.

#include <atomic>
#include <mutex>
#include <optional>

#include "vst3host/com.h"
#include "vst3host/controllers.h"

namespace vst3host::instance {

class ComponentHandler final : public com::Object<abi::IComponentHandler> {
 public:
  static constexpr std::size_t kEdits = 4096;
  ComponentHandler() : edits_(kEdits) {}

  abi::tresult beginEdit(abi::ParamID) override { return abi::kResultOk; }
  // From any of the plug-in's threads; a full ring drops the edit.
  abi::tresult performEdit(abi::ParamID id, abi::ParamValue value) override;
  abi::tresult endEdit(abi::ParamID) override { return abi::kResultOk; }
  abi::tresult restartComponent(std::int32_t flags) override;

  // Audio thread: the oldest waiting edit, without locking.
  std::optional<ParamEdit> take_edit() { return edits_.pop(); }
  bool take_latency_changed() { return latency_changed_.exchange(false, std::memory_order_acq_rel); }

 private:
  std::mutex mutex_;
  ValueRing edits_;
  std::atomic<bool> latency_changed_{false};
};

}  // namespace vst3host::instance
