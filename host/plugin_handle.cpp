/*
 * Keeps a plug-in instance and the window of its editor together, so that they are taken down in
 * the right order. Destruction and move assignment both go through release(), which has the
 * plug-in close its editor before the window and then the instance go.
 */
#include "host/plugin_handle.h"

#include "host/log.h"
#include "host/state_files.h"
#include "platform/atomic_file.h"

namespace kelvane::run {

// `instance` must not be null. The body reads the member through `this`, because the parameter of
// the same name has been moved from.
PluginHandle::PluginHandle(std::string path, std::unique_ptr<engine::plugin::PluginInstance> instance)
    : path(std::move(path)), instance(std::move(instance)) {
  known_latency = this->instance->latency();
}

PluginHandle& PluginHandle::operator=(PluginHandle&& other) noexcept {
  if (this != &other) {
    // The old editor and instance go first: moving the new window in before that would destroy the
    // old one while the plug-in still has its editor open in it.
    release();
    editor = std::move(other.editor);
    path = std::move(other.path);
    last_status = std::move(other.last_status);
    instance = std::move(other.instance);
    nan_seen = other.nan_seen;
    known_latency = other.known_latency;
  }
  return *this;
}

PluginHandle::~PluginHandle() { release(); }

void PluginHandle::release() {
  // A handle that was moved from has no instance and nothing to close.
  if (!instance) return;
  close_editor();
  instance.reset();
}

void PluginHandle::close_editor() {
  if (editor) {
    // The plug-in lets go of the window before the window is destroyed.
    instance->close_editor();
    editor.reset();
  } else if (instance->editor_in_own_window()) {
    instance->close_editor();
  }
}

common::Status PluginHandle::save_state(const std::filesystem::path& file) {
  // A plug-in that fails to give its state ends the save here, before the file is touched.
  const auto state = KV_TRY(instance->save_state());
  const auto record = config::make_state_file(path, instance->format(), state);
  return platform::write_atomic(file, config::serialize(record));
}

common::Status PluginHandle::open_editor(const std::string& title, const platform::EditorWindowMaker& make_window) {
  if (editor) {
    editor->show();
    return common::ok();
  }
  if (!instance->has_editor()) return common::Error::format("у «{}» нет окна редактора", instance->name());
  // No host window is made, so `editor` stays empty and a later call asks the plug-in again.
  if (instance->editor_in_own_window()) return instance->open_editor(0);
  const auto size = instance->editor_size().value_or(platform::DEFAULT_EDITOR_SIZE);
  if (!make_window) return common::Error("окна редакторов недоступны");
  auto window = KV_TRY(make_window(title, platform::at_least_minimum(size)));
  // On failure the local window is destroyed on return and `editor` stays empty, so opening can be
  // tried again.
  KV_TRY(instance->open_editor(window->handle()));
  if (const auto opened = instance->editor_size(); opened && *opened != size) window->set_client_size(*opened);
  window->show();
  log_event(Level::Info, "kelvane::run", "editor opened", field("plugin", instance->name()));
  editor = std::move(window);
  return common::ok();
}

}  // namespace kelvane::run
