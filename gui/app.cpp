/*
 * Builds the window's App, connects its style editor to the running session and takes both down
 * again. App::create opens the session, makes the editor and joins them through attach_editor,
 * which sends the editor's note source to the engine. A session that fails to open is only
 * reported, so `session` may be null and is tested before use. close_session and on_exit both
 * close it with saving.
 */
#include "gui/app.h"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "engine/backend.h"
#include "gui/tab_names.h"
#include "host/log.h"
#include "platform/files.h"

namespace kelvane::run::gui {

std::uint8_t start_tab(const std::optional<std::string>& name) {
  if (!name) return 0;
  for (std::size_t i = 0; i < kTabNames.size(); ++i) {
    if (*name == kTabNames[i]) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

std::filesystem::path project_folder(const std::filesystem::path& project_path) {
  return project_path.parent_path();
}

std::filesystem::path editor_settings_path(const std::filesystem::path& project_path) {
  return project_folder(project_path) / "styles.json";
}

// A project without slots counts as taking voices, and the same test keeps slots[0] from being
// read on an empty list.
bool takes_style_voices(const config::Config& project) {
  return project.slots.empty() || config::takes_voices(project.slots[0].instrument);
}

SlotTitles slot_titles(const Session* session) {
  SlotTitles titles;
  for (std::size_t i = 0; i < titles.size(); ++i) titles[i] = session ? session->host->slot_title(i) : "—";
  return titles;
}

std::unique_ptr<App> App::create(const std::filesystem::path& project_path, std::uint8_t tab,
                                 EngineStarter engine_starter, const scan::Folders& plugin_folders) {
  std::unique_ptr<Session> session;
  auto opened = Session::open(project_path, false, engine_starter);
  if (opened.ok()) {
    session = std::move(*opened);
  } else {
    say(fmt::format("Не удалось запустить: {}. Проверьте вкладку «Аудио и MIDI».", opened.error().chain()));
  }
  auto project = config::load(project_path);
  auto host_names = engine::backend::host_names();

  const auto settings_path = editor_settings_path(project_path);
  // Read before the editor is made, so that nothing its creation does to the file can change the
  // answer.
  const bool first_settings = platform::existing_file(settings_path).empty();
  auto editor = style_editor::StyleEditor::create(settings_path);
  // An unreadable project or an existing settings file leaves the editor's own voice modes as they
  // are.
  if (first_settings && project.ok() && !takes_style_voices(project->config)) editor.settings.voice_modes.assign(8, "off");

  std::unique_ptr<App> app(new App(std::move(editor)));
  app->engine_starter_ = std::move(engine_starter);
  app->session = std::move(session);
  app->project_path = project_path;
  app->tab = tab;
  // An unreadable project leaves the defaults: the driver host, no device, rate and buffer open, input on.
  app->read_pending_audio(project.ok() ? project->config.audio : config::AudioConfig{});
  app->host_names = std::move(host_names);
  app->device_names = engine::backend::device_names(app->audio_host);
  app->quick_plugins = gui::quick_plugins(plugin_folders);
  app->meters_at = Clock::now();
  app->attach_editor();
  return app;
}

void App::attach_editor() {
  if (!session) return;
  // The MIDI output follows the engine's releases of every note (PANIC, a lost input, an overflowed queue).
  const auto& stats = session->host->stats;
  midi::out::ReleaseCount releases(stats, &stats->releases_done);
  // A refused command, and the note source in it, is dropped here on the GUI thread.
  if (auto sent = session->host->send(engine::audio::SetNoteSource{editor.attach(std::move(releases))}); !sent.ok())
    say(fmt::format("Модуль стилей не подключён: {}", sent.error().chain()));
}

void App::read_pending_audio(const config::AudioConfig& audio) {
  audio_host = audio.host;
  audio_device = audio.device;
  sample_rate = audio.sample_rate;
  buffer_size = audio.buffer_size;
  audio_input = audio.input;
}

void App::close_session() {
  editor.end_recordings();
  // Forgotten without sending a release, as the session that got the note closes next; a value
  // left here would later release a note in the new session.
  mouse_note.reset();
  if (session) (void)Session::close(std::move(session), true);
}

common::Status App::on_exit() {
  for (auto& message : std::exchange(editor.messages, {})) say(std::move(message));
  editor.flush_settings();
  common::Status closed;
  if (session) closed = Session::close(std::move(session), true);
  // The lock goes only after the session has saved, so that another copy cannot take the project
  // while it is being written.
  project_lock = {};
  // Stored before SHUTDOWN_DONE, so that a thread that sees the shutdown done also reads its final
  // result.
  SHUTDOWN_FAILED.store(!closed.ok());
  SHUTDOWN_DONE.store(true);
  return closed;
}

}  // namespace kelvane::run::gui
