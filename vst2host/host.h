#pragma once
// The host side of the VST2 callback: one HostState per plug-in and the function every plug-in calls.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/queue.h"
#include "vst2host/abi.h"

namespace vst2host::host {

// Per plug-in; never moves while the plug-in lives (its address sits in the AEffect's resvd2).
struct HostState {
  HostState(std::shared_ptr<engine::queue::Transport> transport, std::string folder, double sample_rate)
      : transport(std::move(transport)), folder(std::move(folder)), sample_rate(sample_rate) {}
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;

  const std::shared_ptr<engine::queue::Transport> transport;
  const std::string folder;  // the plug-in's folder, empty when unknown
  const double sample_rate;
  std::atomic<std::uint64_t> sample_pos{0};    // frames processed while the transport ran
  std::atomic<std::uint64_t> pending_size{0};  // 0, or width << 32 | height
  std::atomic<bool> io_changed{false};
};

// Set by the processor for the duration of its block.
extern thread_local bool IN_AUDIO;
// The record audioMasterGetTime fills and hands out, one per thread.
extern thread_local abi::VstTimeInfo TIME_INFO;
// The state of the plug-in this thread is creating (around its entry call and effOpen), else null.
extern thread_local HostState* LOADING;

std::intptr_t host_callback(abi::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                            void* ptr, float opt);

// The audioMasterCanDo answer for a capability text.
bool can_do(const char* capability);

// Fills this thread's TIME_INFO from the state's transport and sample position.
abi::VstTimeInfo* fill_time_info(const HostState& state, std::uint64_t now_us);

// audioMasterGetSampleRate's integer: truncated, saturated, 0 for NaN.
std::intptr_t rate_as_integer(double rate);

// Packs an audioMasterSizeWindow request as pending_size holds it.
std::uint64_t size_request(std::int32_t width, std::intptr_t height);

}  // namespace vst2host::host
