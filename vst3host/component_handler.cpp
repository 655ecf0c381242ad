/*
 * Queues the plug-in's parameter edits for the audio thread, the mutex admitting one writer at a
 * time, and latches latency restarts in a flag.
 */
#include "vst3host/component_handler.h"

namespace vst3host::instance {

abi::tresult ComponentHandler::performEdit(abi::ParamID id, abi::ParamValue value) {
  std::lock_guard lock(mutex_);
  edits_.push({id, value});
  return abi::kResultOk;
}

abi::tresult ComponentHandler::restartComponent(std::int32_t flags) {
  if (flags & abi::kLatencyChanged) latency_changed_.store(true, std::memory_order_release);
  return abi::kResultOk;
}

}  // namespace vst3host::instance
