/*
 * Runs the editor, latency and saved state of an opened plug-in for the control thread. Direct
 * requests go through the shared Effect, while resize and latency changes are picked up from the
 * HostState atomics that host_callback sets. save_state and load_state are mirror images over one
 * blob: a 9-byte header, then either the plug-in's own chunk or its parameters as 4-byte floats.
 * Any change to the layout has to be made in both.
 */
#include "vst2host/instance.h"

#include <cmath>
#include <cstring>

namespace vst2host::plugin {

namespace {

// Low byte first whatever the machine's order: 0x01020304 becomes 04 03 02 01. get_u32 reads it
// back.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check: the caller must make sure that four bytes follow `at`.
std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
         static_cast<std::uint32_t>(in[at + 2]) << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

// Program 3 gives the four magic bytes, the kind, then 03 00 00 00.
std::vector<std::uint8_t> state_header(std::uint8_t kind, std::int32_t program) {
  std::vector<std::uint8_t> blob(std::begin(kStateMagic), std::end(kStateMagic));
  blob.push_back(kind);
  put_u32(blob, static_cast<std::uint32_t>(program));
  return blob;
}

}  // namespace

// Copies the chunk, so the source memory need not outlive the call.
engine::plugin::PluginState chunk_state(std::span<const std::uint8_t> chunk, std::int32_t program) {
  auto blob = state_header(kStateChunk, program);
  blob.insert(blob.end(), chunk.begin(), chunk.end());
  return engine::plugin::PluginState{std::move(blob), {}};
}

// The procedures are read through the member effect_, as the parameter has been moved from by
// then. This relies on effect_ being declared before them.
Vst2Instance::Vst2Instance(std::string name, std::string vendor, std::shared_ptr<Effect> effect, bool has_editor)
    : name_(std::move(name)),
      vendor_(std::move(vendor)),
      effect_(std::move(effect)),
      set_parameter_(effect_->effect()->setParameter),
      get_parameter_(effect_->effect()->getParameter),
      has_editor_(has_editor) {}

Vst2Instance::~Vst2Instance() { close_editor(); }

// The plug-in supplies the rectangle. Its origin need not be zero, so edges 10 and 650 make a
// width of 640; an empty or inverted one counts as no size.
std::optional<engine::plugin::Size> Vst2Instance::editor_size() {
  abi::ERect* rect = nullptr;
  effect_->dispatch(abi::effEditGetRect, 0, 0, &rect);
  if (!rect) return std::nullopt;
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0) return std::nullopt;
  return engine::plugin::Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

common::Status Vst2Instance::open_editor(engine::plugin::WindowHandle parent) {
  const auto answer = effect_->dispatch(abi::effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
  // A zero answer is a failure only if the plug-in does not claim an editor; with the claim, the
  // editor counts as open.
  if (answer == 0 && !has_editor_) return common::Error("у плагина нет редактора");
  editor_open_ = true;
  return common::ok();
}

void Vst2Instance::close_editor() {
  // Makes repeated calls harmless and lets the destructor call this unconditionally.
  if (!editor_open_) return;
  effect_->dispatch(abi::effEditClose);
  editor_open_ = false;
}

void Vst2Instance::idle() {
  if (editor_open_) effect_->dispatch(abi::effEditIdle);
}

std::optional<engine::plugin::Size> Vst2Instance::take_resize_request() {
  // Reading and clearing in one step keeps a request that arrives in between from being lost.
  const std::uint64_t size = effect_->host_state().pending_size.exchange(0);
  if (size == 0) return std::nullopt;
  return engine::plugin::Size{static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(size)};
}

std::uint32_t Vst2Instance::latency() {
  const std::int32_t delay = effect_->effect()->initialDelay;
  return delay < 1 ? 0 : static_cast<std::uint32_t>(delay);
}

bool Vst2Instance::take_latency_changed() { return effect_->host_state().io_changed.exchange(false); }

common::Result<engine::plugin::PluginState> Vst2Instance::save_state() {
  const auto program = static_cast<std::int32_t>(effect_->dispatch(abi::effGetProgram));
  const abi::AEffect& e = *effect_->effect();
  if (e.flags & abi::effFlagsProgramChunks) {
    void* data = nullptr;
    const auto size = effect_->dispatch(abi::effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) return common::Error("плагин не отдал состояние (effGetChunk)");
    // The chunk lies in memory the plug-in provides, so it is copied before any further call to
    // it.
    return chunk_state({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)}, program);
  }
  if (!get_parameter_) return common::Error("у плагина нет getParameter");
  std::vector<std::uint8_t> blob = state_header(kStateParameters, program);
  for (std::int32_t i = 0; i < e.numParams; ++i) {
    const float value = get_parameter_(effect_->effect(), i);
    // The bit pattern is stored, so values come back exactly: 1.0f is 0x3F800000, written 00 00 80
    // 3F.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(blob, bits);
  }
  return engine::plugin::PluginState{std::move(blob), {}};
}

common::Status Vst2Instance::load_state(const engine::plugin::PluginState& state) {
  const std::span<const std::uint8_t> blob = state.component;
  // The length test comes first: the comparison, the kind at byte 4 and the program at bytes 5 to
  // 8 all rely on it.
  if (blob.size() < kStateHeader || std::memcmp(blob.data(), kStateMagic, sizeof kStateMagic) != 0)
    return common::Error("это не сохранённое состояние VST2");
  const std::uint8_t kind = blob[4];
  const auto program = static_cast<std::int32_t>(get_u32(blob, 5));
  // A program the plug-in does not have is not passed on: many index their program table with it unchecked.
  const std::int32_t programs = effect_->effect()->numPrograms;
  // Sent before the data, because a program switch brings in that program's own settings. Program
  // 0 passes even when the plug-in reports no programs.
  if (program >= 0 && (program < programs || program == 0)) effect_->dispatch(abi::effSetProgram, 0, program);
  const auto body = blob.subspan(kStateHeader);
  if (kind == kStateChunk) {
    // The plug-in takes a mutable pointer; give it a copy of its own bytes.
    std::vector<std::uint8_t> chunk(body.begin(), body.end());
    effect_->dispatch(abi::effSetChunk, 0, static_cast<std::intptr_t>(chunk.size()), chunk.data());
    return common::ok();
  }
  if (kind == kStateParameters) {
    if (!set_parameter_) return common::Error("у плагина нет setParameter");
    const std::int32_t params = effect_->effect()->numParams;
    // The shorter side decides: 10 bytes for 8 parameters set the first 2, and the odd bytes are
    // ignored.
    const std::size_t count = std::min<std::size_t>(params > 0 ? params : 0, body.size() / 4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t bits = get_u32(body, 4 * i);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      // A damaged value would reach the sound as not-a-number: that parameter keeps its setting.
      if (std::isfinite(value)) set_parameter_(effect_->effect(), static_cast<std::int32_t>(i), value);
    }
    return common::ok();
  }
  return common::Error::format("неизвестный вид состояния VST2 ({})", kind);
}

}  // namespace vst2host::plugin
