#pragma once
// One opened VST2 plug-in and what it says of itself.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/queue.h"
#include "platform/dynamic_library.h"
#include "vst2host/abi.h"
#include "vst2host/arch.h"
#include "vst2host/host.h"

namespace vst2host::plugin {

// An opened plug-in, shared by its instance and its processor. The last holder closes it: effClose, then the
// host state goes, then the library is unloaded.
class Effect {
 public:
  Effect(abi::AEffect* effect, std::unique_ptr<host::HostState> host_state, platform::DynamicLibrary library);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f) const {
    return dispatcher_(effect_, opcode, index, value, ptr, opt);
  }

  // One of the string opcodes: up to 256 bytes before the first NUL, lossy UTF-8, trimmed.
  std::string string(std::int32_t opcode) const;

  abi::AEffect* effect() const { return effect_; }
  host::HostState& host_state() const { return *host_state_; }

 private:
  abi::DispatcherProc dispatcher_;
  std::unique_ptr<host::HostState> host_state_;
  abi::AEffect* effect_;
  std::optional<platform::DynamicLibrary> library_;
};

// Most input or output channels a plug-in may have: every channel gets a buffer, and a count no real plug-in
// has would exhaust memory instead.
inline constexpr std::int32_t kMaxChannels = 4096;

struct Vst2Info {
  std::string name;
  std::string vendor;
  std::string product;
  std::vector<std::string> bus_names;
  std::int64_t vst_version = 0;
  std::int32_t category = 0;
  std::int32_t inputs = 0;
  std::int32_t outputs = 0;
  std::int32_t params = 0;
  std::int32_t programs = 0;
  std::int32_t unique_id = 0;
  std::int32_t version = 0;
  std::int32_t initial_delay = 0;
  bool is_synth = false;
  bool has_editor = false;
  bool program_chunks = false;
};

// Loads a plug-in of this build's machine kind, creates its instance and sends effOpen.
common::Result<std::shared_ptr<Effect>> open(const std::filesystem::path& path, double sample_rate,
                                             std::shared_ptr<engine::queue::Transport> transport);

// Asks an opened plug-in for its description. Bus names stop at kMaxChannels / 2.
Vst2Info info_of(const Effect& effect, const std::filesystem::path& path);

// Opens a plug-in only to describe it, at 48000 Hz with a private 120-BPM transport, and unloads it again.
common::Result<Vst2Info> probe(const std::filesystem::path& path);

// The not-native refusal of open.
common::Error not_native_error(const std::filesystem::path& path, Arch arch);

}  // namespace vst2host::plugin
