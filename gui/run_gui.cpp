#include "gui/run_gui.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "engine/clock.h"
#include "gui/app.h"
#include "gui/frame_times.h"
#include "gui/icon.h"
#include "gui/refusal.h"
#include "host/log.h"
#include "host/project_lock.h"
#include "look/fonts.h"
#include "look/theme.h"
#include "look/wheel_gesture.h"
#include "platform/console_control.h"
#include "platform/file_dialog.h"
#include "platform/gui_window.h"
#include "platform/thread.h"
#include "project/config.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "kelvane::run::gui";
// A frame follows the one before after this long, or sooner on input; after drawing, the loop always waits at
// least kLeastWait for input, so that it never spins however long a frame takes.
constexpr auto kRepaint = 30ms;
constexpr auto kLeastWait = 5ms;

platform::WindowSettings window_settings() {
  platform::WindowSettings settings;
  settings.title = "Kelvane — 16-канальный VST-хост";
  settings.width = 1440;
  settings.height = 800;
  settings.min_width = 1100;
  settings.min_height = 640;
  settings.class_name = "Kelvane";
  settings.icon_size = kIconSize;
  settings.icon_rgba = window_icon();
  settings.clear_rgb[0] = look::palette::window_fill.r;
  settings.clear_rgb[1] = look::palette::window_fill.g;
  settings.clear_rgb[2] = look::palette::window_fill.b;
  return settings;
}

// One frame of the real window: its input taken when the frame begins.
class WindowFrame : public Frame {
 public:
  explicit WindowFrame(platform::GuiWindow& window)
      : window_(window), input_(window.take_input()), now_(Clock::now()) {}
  Clock::time_point now() const override { return now_; }
  platform::FrameInput& input() override { return input_; }
  void begin_drawing() override { window_.begin_frame(input_); }

 private:
  platform::GuiWindow& window_;
  platform::FrameInput input_;
  Clock::time_point now_;
};

// The log level the project asks for; "info" when it cannot be read.
std::string log_level(const fs::path& path) {
  auto prepared = prepare_project(path);
  return prepared.ok() ? prepared->project.log_level : "info";
}

common::Error window_failed(const common::Error& error) {
  return common::Error::format("окно не открылось: {}", error.chain());
}

// The window of a copy whose project another copy has open: only the reason, until the window is closed by its
// button, its close box, Ctrl+C or termination.
void refuse(platform::GuiWindow& window, const common::Error& reason) {
  for (bool closed = false; !closed && !CTRL_C.load() && !window.closing();) {
    const auto next = Clock::now() + kRepaint;
    WindowFrame frame(window);
    frame.begin_drawing();
    closed = refusal_box(reason.chain());
    window.end_frame();
    window.wait(std::max<Clock::duration>(next - Clock::now(), kLeastWait));
  }
}

}  // namespace

common::Status window_can_open() {
  const auto opens = platform::GuiWindow::can_open();
  return opens.ok() ? opens : window_failed(opens.error());
}

void install_look() {
  look::add_fonts(*ImGui::GetIO().Fonts, look::find_font_files());
  look::apply_theme(ImGui::GetStyle());
  look::watch_wheel();
}

common::Status run_gui(const std::optional<fs::path>& project, const std::optional<std::string>& tab_name,
                       const EngineStarter& engine_starter) {
  const std::uint8_t tab = start_tab(tab_name);
  (void)engine::clock::ORIGIN.get();
  // Ctrl+C, hang-up and termination close the window as its close box does.
  (void)platform::start_console_control(CTRL_C, SHUTDOWN_DONE, SHUTDOWN_FAILED);
  const fs::path path = project ? *project : config::default_path();
  // A copy started on a project another copy has open shows why in its window and ends, the project untouched.
  auto lock = lock_project(path);
  const auto guard = init_logging(project_folder(path), lock.ok() ? log_level(path) : "info");
  log_event(Level::Info, kTarget, "Kelvane main window starting", field("config", path.string()));

  auto window = platform::GuiWindow::open(window_settings());
  if (!window.ok()) return window_failed(window.error());
  install_look();
  if (!lock.ok()) {
    refuse(**window, lock.error());
    window->reset();
    return std::move(lock).error();
  }
  auto app = App::create(path, tab, engine_starter, scan::default_dirs());
  app->project_lock = std::move(*lock);

  // A file dialog left open ends when the window is asked to close: the close is never held up by it.
  platform::set_dialog_interrupt([&window] { return CTRL_C.load() || (*window)->poll_closing(); });
  FrameTimes times;
  const auto opened = Clock::now();
  for (;;) {
    // Ctrl+C, hang-up and termination close at once: nobody is there to answer a question.
    if (CTRL_C.load()) {
      (*window)->close();
      break;
    }
    // The close box, Alt+F4 and the taskbar's close: the App may ask about unsaved work first, and the window stays
    // open until it agrees.
    if ((*window)->closing()) {
      (*window)->keep_open();
      app->ask_to_close();
    }
    if (app->may_close()) break;
    const auto next = Clock::now() + kRepaint;
    const auto before = platform::thread_cpu_time();
    WindowFrame frame(**window);
    app->update(frame);
    (*window)->end_frame();
    times.add(platform::thread_cpu_time() - before);
    // The last question answered: the close follows at once.
    if (app->may_close()) break;
    (*window)->wait(std::max<Clock::duration>(next - Clock::now(), kLeastWait));
  }
  const auto summary = times.summary();
  const double seconds = std::chrono::duration<double>(Clock::now() - opened).count();
  log_event(Level::Info, kTarget, "window frames", field("frames", summary.frames),
            field("per_second", fmt::format("{:.1f}", seconds > 0 ? summary.frames / seconds : 0.0)),
            field("median_cpu_ms", fmt::format("{:.2f}", summary.median_ms)),
            field("p99_cpu_ms", fmt::format("{:.2f}", summary.p99_ms)), field("over_16_7ms", summary.over_budget));

  platform::set_dialog_interrupt({});
  // Closing saves every plug-in state and the project, which may take a while: meanwhile the window says so.
  WindowFrame last(**window);
  app->closing_frame(last);
  (*window)->end_frame();
  auto closed = app->on_exit();
  app.reset();
  window->reset();
  return closed;
}

}  // namespace kelvane::run::gui
