/*
 * Runs the instance side of a loaded plug-in: editor view, parameter values, saved state and
 * notices about unmapped controllers. The view is made on first demand and kept, so asking for the
 * size and then opening the editor use the same object, until drop_view ends it. service and
 * take_notices collect what the audio side left in the value ring and the notice bits. Saving and
 * loading treat a separate controller as a second holder of state.
 */
#include "vst3host/instance.h"

#include <fmt/format.h>

#include "vst3host/host.h"

namespace vst3host::instance {

Vst3Instance::Vst3Instance(Parts parts) : parts_(std::move(parts)) {}

// The view has to go while parts_ still holds the frame and the plug-in's objects.
Vst3Instance::~Vst3Instance() { drop_view(); }

abi::IPlugView* Vst3Instance::view() {
  if (view_) return view_.get();
  if (!parts_.shared->controller) return nullptr;
  auto view = com::Ptr<abi::IPlugView>::adopt(parts_.shared->controller->createView("editor"));
  // An unsuitable view is released on return and view_ stays empty, so the next call tries again.
  if (!view || view->isPlatformTypeSupported(abi::kNativePlatformType) != abi::kResultOk) return nullptr;
  view_ = std::move(view);
  return view_.get();
}

void Vst3Instance::drop_view() {
  if (view_) {
    // Called before the frame is taken away and the reference dropped, so the view still has its
    // frame while it leaves the window.
    view_->removed();
    view_->setFrame(nullptr);
    view_.reset();
  }
  parts_.frame->set_window(std::nullopt);
  parts_.frame->clear_run_loop();
}

std::optional<engine::plugin::Size> Vst3Instance::editor_size() {
  abi::IPlugView* v = view();
  if (!v) return std::nullopt;
  abi::ViewRect rect{};
  if (v->getSize(&rect) != abi::kResultOk) return std::nullopt;
  // Widened first, so extreme edges cannot overflow: right 2147483647 and left -1 give 2147483648,
  // which still fits the unsigned result.
  const std::int64_t width = std::int64_t{rect.right} - rect.left, height = std::int64_t{rect.bottom} - rect.top;
  if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX) return std::nullopt;
  return engine::plugin::Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

common::Status Vst3Instance::open_editor(engine::plugin::WindowHandle parent) {
  // Set before the view is created or attached, so that a resize requested during those calls
  // already has a window to act on.
  parts_.frame->set_window(parent);
  abi::IPlugView* v = view();
  if (!v) {
    parts_.frame->set_window(std::nullopt);
    return common::Error("плагин не дал окно редактора");
  }
  v->setFrame(parts_.frame.get());
  if (v->attached(reinterpret_cast<void*>(parent), abi::kNativePlatformType) != abi::kResultOk) {
    // Unlike drop_view, this path does not call removed, because the view was never attached.
    v->setFrame(nullptr);
    view_.reset();
    parts_.frame->set_window(std::nullopt);
    parts_.frame->clear_run_loop();
    return common::Error("плагин не встроил редактор в окно");
  }
  return common::ok();
}

void Vst3Instance::close_editor() { drop_view(); }

void Vst3Instance::service() {
  // Values are popped even without a controller, so the ring does not stay full.
  while (const auto value = parts_.values->pop()) {
    if (parts_.shared->controller) parts_.shared->controller->setParamNormalized(value->id, value->value);
  }
}

bool Vst3Instance::accepts_controller(std::uint8_t channel, std::uint16_t controller) {
  // Without the range check, channel 0 with controller 131 would read entry 131, which is channel
  // 1's controller 0.
  if (channel >= kChannels || controller >= kControllers) return false;
  return parts_.accepted[table_entry(channel, controller)];
}

common::Result<engine::plugin::PluginState> Vst3Instance::save_state() {
  engine::plugin::PluginState state;
  auto component_stream = com::make<host::MemStream>();
  if (parts_.shared->component->getState(component_stream.get()) != abi::kResultOk)
    return common::Error("плагин не отдал состояние");
  state.component = component_stream->bytes();
  // A component that is its own controller has already written its state above. If a separate
  // controller fails to give its state, the save still succeeds with that part empty.
  if (parts_.shared->controller && parts_.shared->separate_controller) {
    auto controller_stream = com::make<host::MemStream>();
    if (parts_.shared->controller->getState(controller_stream.get()) == abi::kResultOk)
      state.controller = controller_stream->bytes();
  }
  return state;
}

common::Status Vst3Instance::load_state(const engine::plugin::PluginState& state) {
  auto component_stream = com::make<host::MemStream>(state.component);
  const abi::tresult result = parts_.shared->component->setState(component_stream.get());
  if (result != abi::kResultOk)
    return common::Error::format("плагин не принял сохранённое состояние (код {})", result);
  if (parts_.shared->controller && parts_.shared->separate_controller) {
    // The component has already read from the first stream, so the controller gets its own,
    // starting at 0. Its private state follows last, on top of the component's.
    auto for_controller = com::make<host::MemStream>(state.component);
    parts_.shared->controller->setComponentState(for_controller.get());
    if (!state.controller.empty()) {
      auto controller_stream = com::make<host::MemStream>(state.controller);
      parts_.shared->controller->setState(controller_stream.get());
    }
  }
  return common::ok();
}

std::vector<std::string> Vst3Instance::take_notices() {
  std::vector<std::string> messages;
  for (std::size_t word = 0; word < kNoticeWords; ++word) {
    // The shared bits are not cleared here; reported_ masks those already announced, so an entry
    // is reported at most once per instance.
    const std::uint64_t fresh = (*parts_.notices)[word].load(std::memory_order_relaxed) & ~reported_[word];
    if (fresh == 0) continue;
    reported_[word] |= fresh;
    for (std::size_t bit = 0; bit < 64; ++bit) {
      if (!(fresh >> bit & 1)) continue;
      // Reverses table_entry: word 4, bit 13 is entry 269; 269 % 131 is 7 and 269 / 131 is 2,
      // shown as CC 7 on channel 3, counting from 1.
      const std::size_t entry = word * 64 + bit;
      messages.push_back(
          fmt::format("«{}»: {} на канале {} не назначен плагином (IMidiMapping), сообщение игнорируется", parts_.name,
                      controller_name(entry % kControllers), entry / kControllers + 1));
    }
  }
  return messages;
}

}  // namespace vst3host::instance
