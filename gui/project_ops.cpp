// The tool bar's operations on the project and the running session.

#include <fmt/format.h>

#include "gui/app.h"
#include "host/log.h"
#include "host/project_lock.h"

namespace kelvane::run::gui {

// Only raises a flag in the shared stats. Relaxed order is enough, as no other data is handed over
// with it.
void App::panic() {
  if (!session) return;
  session->host->stats->release_all.store(true, std::memory_order_relaxed);
  say("Panic: все ноты отпущены");
}

void App::save() {
  if (!session) return;
  auto& host = *session->host;
  auto saved = host.save_all();
  if (!saved.ok()) {
    say(fmt::format("Не сохранено: {}", saved.error().chain()));
    return;
  }
  say(fmt::format("Проект сохранён: {} плагинов, {}", *saved, host.config_path.string()));
}

// Takes the lock for the new path first, then moves the host, and only then replaces the held lock
// and project_path, so a refused lock or a failed move leaves both as they were. A failed save_all
// comes after that switch, so the app stays on the new path.
void App::save_as(const std::filesystem::path& path) {
  if (!session) return;
  auto& host = *session->host;
  auto lock = lock_next_project(project_lock, path);
  if (!lock.ok()) {
    say(fmt::format("Не сохранено: {}", lock.error().chain()));
    return;
  }
  if (auto moved = host.relocate(path); !moved.ok()) {
    say(fmt::format("Не сохранено: {}", moved.error().chain()));
    return;
  }
  // A successful result may carry no lock; the one already held then stays.
  if (*lock) project_lock = std::move(**lock);
  project_path = path;
  auto saved = host.save_all();
  if (!saved.ok()) {
    say(fmt::format("Не сохранено: {}", saved.error().chain()));
    return;
  }
  say(fmt::format("Проект сохранён в {}", project_path.string()));
}

void App::open_project(const std::filesystem::path& path) {
  // The next project is locked before the open one closes: one that another copy has open stays closed.
  auto lock = lock_next_project(project_lock, path);
  if (!lock.ok()) {
    say(fmt::format("Проект не открылся: {}", lock.error().chain()));
    return;
  }
  // From here there is no way back: if Session::open fails below, the path and the lock are
  // already those of the new project.
  close_session();
  if (*lock) project_lock = std::move(**lock);
  project_path = path;
  auto opened = Session::open(path, false, engine_starter_);
  if (!opened.ok()) {
    say(fmt::format("Проект не открылся: {}", opened.error().chain()));
    return;
  }
  session = std::move(*opened);
  // Has to follow the assignment of session, because it reads the audio settings from the new
  // host.
  read_pending_audio(session->host->config.audio);
  attach_editor();
  say(fmt::format("Открыт проект {}", path.string()));
}

void App::switch_scene(std::size_t index) {
  if (!session) return;
  if (auto applied = session->host->apply_scene(index); !applied.ok()) say(applied.error().chain());
}

}  // namespace kelvane::run::gui
