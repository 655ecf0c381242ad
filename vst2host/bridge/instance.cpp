/*
 * Turns operations on the plug-in into requests to its bridge, and the replies into results. They
 * go through the private call(), which refuses once the shared link says crashed. That flag is set
 * in service(), so service() has to run before status() or the destructor can know of a crash.
 */
#include "vst2host/bridge/instance.h"

#include "common/base64.h"

namespace vst2host::bridge {

BridgeInstance::BridgeInstance(std::string name, std::string vendor, bool has_editor, std::shared_ptr<Link> link,
                               std::unique_ptr<Control> control, Timeouts timeouts)
    : name_(std::move(name) + " (32-бит)"),
      vendor_(std::move(vendor)),
      has_editor_(has_editor),
      link_(std::move(link)),
      control_(std::move(control)),
      timeouts_(timeouts) {}

BridgeInstance::~BridgeInstance() {
  auto control = std::move(control_);
  if (control) control->shut_down(!link_->crashed.load(), timeouts_);
}

common::Result<Reply> BridgeInstance::call(const Request& request) {
  if (link_->crashed.load() || !control_) return common::Error(kCrashed);
  return control_->call(request, timeouts_.request);
}

common::Status BridgeInstance::open_editor(engine::plugin::WindowHandle) {
  KV_TRY(call(OpenEditor{name_ + " — Kelvane"}));
  editor_open_ = true;
  return common::ok();
}

void BridgeInstance::close_editor() {
  // The reply is ignored and the flag cleared either way, so a second close sends nothing.
  if (editor_open_ && !link_->crashed.load()) (void)call(CloseEditor{});
  editor_open_ = false;
}

void BridgeInstance::service() {
  if (control_ && !link_->crashed.load() && control_->exited()) link_->crashed.store(true);
}

common::Result<engine::plugin::PluginState> BridgeInstance::save_state() {
  const Reply reply = KV_TRY(call(GetState{}));
  engine::plugin::PluginState state;
  state.component = KV_TRY_CTX(common::base64::decode(reply.data), "состояние повреждено");
  return state;
}

common::Status BridgeInstance::load_state(const engine::plugin::PluginState& state) {
  // A request is one line of JSON text, so the state travels as base64.
  KV_TRY(call(SetState{common::base64::encode(state.component)}));
  return common::ok();
}

std::optional<std::string> BridgeInstance::status() {
  // Tested before hung, since a dead bridge also misses blocks and can have both flags set.
  if (link_->crashed.load()) return "плагин упал";
  if (link_->hung.load()) return "плагин завис";
  return std::nullopt;
}

}  // namespace vst2host::bridge
