/*
 * Carries the console mode from start to shutdown. run locks and reads the project, turns logging
 * on, opens the session and hands it to run_session, whose loop pumps messages, interprets typed
 * lines, ticks the session and either steps the self-test or draws the status line. Typed lines
 * come from a detached reader thread through a LineQueue that both ends share, guarded by its
 * mutex, and each line sent rings the loop's wakeup. After the loop the session is closed first,
 * and only then are the shutdown flags raised.
 */
#include "console/run_mode.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"
#include "console/mixer_table.h"
#include "console/selftest.h"
#include "console/session_view.h"
#include "engine/clock.h"
#include "host/log.h"
#include "host/project_lock.h"
#include "host/session.h"
#include "platform/console_control.h"
#include "platform/console_io.h"
#include "platform/editor_window.h"
#include "platform/thread.h"
#include "project/config.h"
#include "vst2host/bridge/control.h"
#include "vst3host/plug_frame.h"

namespace kelvane::run {

// The DSP loads arrive in tenths of a percent and integer division cuts the rest: 873 shows as
// 87%.
std::string status_line(const StatusValues& v) {
  std::string suffix = v.playing ? fmt::format(" | ▶ {}", *v.playing) : std::string();
  return fmt::format("MIDI {:>6} кан.[{}] нот {:>3} | {} {:.0f}{} | мастер {}/{} дБ | DSP {:>3}% (макс {:>3}%) | "
                     "xrun {} | сбоев {} | потери MIDI {}/{}{}",
                     v.sent, channels_text(v.channels), v.held_notes, v.running ? "▶" : "■", v.tempo,
                     v.clock_tempo ? " (MIDI Clock)" : "", level_text(v.peak_left), level_text(v.peak_right),
                     v.dsp_load / 10, v.dsp_load_peak / 10, v.xruns, v.overloads, v.dropped, v.overflows, suffix);
}

// The receiver_gone test and the push share one lock, so no line can slip into the queue after the
// receiver has cleared it. The ring comes after the lock is released, so the woken loop does not
// have to wait for this thread to let go of the mutex.
bool LineSender::send(std::string line) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->receiver_gone) return false;
    queue_->lines.push_back(std::move(line));
  }
  if (queue_->wakeup != nullptr) queue_->wakeup->ring();
  return true;
}

LineReceiver::~LineReceiver() {
  // A moved-from receiver holds no queue and must not mark the channel as gone; only the one that
  // still owns the end does.
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  // The reader thread may be blocked in a read at this moment; it learns of this from its next
  // send.
  queue_->receiver_gone = true;
  queue_->lines.clear();
}

std::vector<std::string> LineReceiver::take_all() {
  std::lock_guard lock(queue_->mutex);
  std::vector<std::string> out(std::make_move_iterator(queue_->lines.begin()),
                               std::make_move_iterator(queue_->lines.end()));
  queue_->lines.clear();
  return out;
}

LineChannel line_channel(platform::Wakeup* wakeup) {
  auto queue = std::make_shared<LineQueue>();
  queue->wakeup = wakeup;
  return {LineSender(queue), LineReceiver(queue)};
}

// pending carries an unfinished line from one read to the next: after "ab\ncd", "ab\n" is
// delivered and "cd" waits for more input.
void read_lines(int fd, LineSender sender) {
  std::string pending;
  char buffer[4096];
  // Hands one line on; false when the receiver is gone.
  auto deliver = [&](std::string line) {
    // The check runs on a whole line, not on a buffer, so a character split between two reads is
    // not taken for bad encoding.
    if (!common::text::is_valid_utf8(line)) {
      say("Строка не в кодировке UTF-8 — пропущена");
      return true;
    }
    return sender.send(std::move(line));
  };
  for (;;) {
    const auto n = platform::read_some(fd, buffer);
    if (!n.ok() || *n == 0) break;
    pending.append(buffer, *n);
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (!deliver(pending.substr(start, end + 1 - start))) return;
      start = end + 1;
    }
    pending.erase(0, start);
  }
  // A last line that the input ended without a line feed still counts.
  if (!pending.empty()) deliver(std::move(pending));
}

LineReceiver spawn_stdin_reader(platform::Wakeup* wakeup) {
  auto [sender, receiver] = line_channel(wakeup);
  try {
    // The thread is detached because it can sit in a blocking read for as long as the process
    // lives, and a join would wait for it. It owns its sender, and the shared queue stays alive
    // for it after the receiver has gone.
    std::thread([sender = std::move(sender)]() mutable {
      platform::set_thread_name("stdin");
      read_lines(platform::kStandardInput, std::move(sender));
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "spawn stdin thread: %s\n", e.what());
    std::abort();
  }
  // The explicit move is required: a structured binding is not moved implicitly on return, and
  // LineReceiver cannot be copied.
  return std::move(receiver);
}

}  // namespace kelvane::run

namespace kelvane::run {

bool status_on_console() { return platform::stdout_is_terminal(); }

// Not a pure read: the master peaks and the DSP load peak are taken, so each call shows the
// highest values since the previous taking.
StatusValues take_status(Session& session) {
  auto& host = *session.host;
  auto& stats = *host.stats;
  auto& transport = *host.transport;
  StatusValues v;
  v.sent = host.midi_stats->sent.load(std::memory_order_relaxed);
  v.channels = session.activity.recent;
  v.held_notes = stats.held_notes.load(std::memory_order_relaxed);
  v.running = transport.running.load(std::memory_order_relaxed);
  auto clock_fresh = [&] {
    auto last = transport.last_tick_us.load(std::memory_order_relaxed);
    auto now = engine::clock::now_us();
    // A last tick of 0 means no clock tick has come. A tick stamped later than now counts as age
    // 0, since the unsigned subtraction would otherwise wrap to a huge age and make a live clock
    // look stale.
    return last != 0 && (now > last ? now - last : 0) < engine::queue::Transport::CLOCK_TIMEOUT_US;
  };
  v.tempo = clock_fresh() ? transport.clock_tempo.load(std::memory_order_relaxed)
                          : transport.tempo.load(std::memory_order_relaxed);
  v.clock_tempo = clock_fresh();
  v.peak_left = engine::audio::take(stats.master_peak_left);
  v.peak_right = engine::audio::take(stats.master_peak_right);
  v.dsp_load = stats.dsp_load.load(std::memory_order_relaxed);
  v.dsp_load_peak = engine::audio::take(stats.dsp_load_peak);
  v.xruns = stats.late_callbacks.load(std::memory_order_relaxed);
  v.overloads = stats.overloads.load(std::memory_order_relaxed);
  v.dropped = session.seen.dropped;
  v.overflows = session.seen.overflows;
  if (session.playback.has_player()) v.playing = session.playback.playing();
  return v;
}

common::Status run_session(std::unique_ptr<Session> session, bool selftest, LineReceiver lines, Pace pace) {
  SessionView view(*session);
  std::optional<SelfTest> test;
  if (!selftest) say(help_text());
  // The keyboard moves out of the session into the test. The session must hold one when selftest
  // is set, as the optional is dereferenced without a check.
  if (selftest) test.emplace(std::move(*std::exchange(session->keyboard, std::nullopt)), view, TickClock::now());
  common::Status result;
  const bool status_shown = !test && status_on_console();
  auto last_status = TickClock::now();
  for (bool first = true;; first = false) {
    // The first pass skips the wait, so lines already queued and an early Ctrl+C are handled at
    // once.
    if (!first) MAIN_WAKEUP.wait(test || editor_open(*session->host) ? pace.quick : pace.idle);
    platform::pump_messages();
    vst3host::instance::pump_run_loops();
    if (CTRL_C.load()) {
      // A closing console ends the process 4.5 s after its signal: bridges get until 3 s, so that the states
      // of the others and the project are saved and every bridge has ended before that.
      if (const auto closing = platform::console_closing_since())
        vst2host::bridge::set_close_deadline(*closing + std::chrono::seconds(3));
      if (!selftest) say("Выход…");
      break;
    }
    bool quit = false;
    // take_all has emptied the queue, so lines that follow a quit line in the same batch are
    // dropped. A line that fails is reported and the loop goes on.
    for (auto& line : lines.take_all()) {
      auto handled = handle_line(view, line);
      if (!handled.ok()) {
        say(fmt::format("Ошибка: {}", handled.error().chain()));
      } else if (!*handled) {
        quit = true;
        break;
      }
    }
    if (quit) {
      if (!selftest) say("Выход…");
      break;
    }
    session->tick();
    if (test) {
      if (auto verdict = test->step(view, TickClock::now())) {
        result = std::move(*verdict);
        break;
      }
    } else if (status_shown) {
      auto now = TickClock::now();
      if (now - last_status >= std::chrono::milliseconds(500)) {
        last_status = now;
        // The carriage return redraws over the previous status, and the trailing spaces cover up
        // to three characters left by a longer one. With no line feed written, the text needs the
        // flush to appear at once.
        fmt::print(stdout, "\r{}   ", status_line(take_status(*session)));
        std::fflush(stdout);
      }
    }
  }
  auto closed = Session::close(std::move(session), !selftest);
  // A failed self-test verdict outranks an error from closing; the closing result counts only when
  // nothing failed before.
  if (result.ok()) result = std::move(closed);
  log_event(Level::Info, "kelvane::run", "stopped");
  // The failure flag is set before the done flag, so whoever sees SHUTDOWN_DONE raised finds the
  // outcome already in place.
  SHUTDOWN_FAILED.store(!result.ok());
  SHUTDOWN_DONE.store(true);
  return result;
}

common::Status run(const std::optional<std::filesystem::path>& config, bool selftest,
                   const EngineStarter& start_engine) {
  (void)engine::clock::ORIGIN.get();
  (void)platform::start_console_control(CTRL_C, SHUTDOWN_DONE, SHUTDOWN_FAILED, &MAIN_WAKEUP);
  auto path = config ? *config : config::default_path();
  // A copy started on a project another copy has open ends before it reads the project; this one holds the project
  // until it has closed and saved it.
  auto lock = lock_project(path);
  // The project is read once: for the log level, then for the session. A project that cannot be read is
  // reported once logging is on.
  auto prepared = lock.ok() ? prepare_project(path) : common::Result<Prepared>(lock.error());
  // The log level is read here, before the project is moved into the session. An unread project
  // falls back to "info", which lets the failure still be logged and returned below.
  auto guard = init_logging(path.parent_path(), prepared.ok() ? prepared->project.log_level : "info");
  log_event(Level::Info, "kelvane::run", "Kelvane console mode starting", field("config", path.string()));
  // A refused lock ends here as well, since its error was carried into prepared.
  if (!prepared.ok()) return std::move(prepared).error();
  auto session = KV_TRY(Session::open(std::move(*prepared), selftest, start_engine));
  // The self-test does not read standard input: its channel's sender is dropped straight away, so
  // the receiver stays empty.
  if (selftest) return run_session(std::move(session), true, std::move(line_channel().receiver));
  return run_session(std::move(session), false, spawn_stdin_reader(&MAIN_WAKEUP));
}

}  // namespace kelvane::run
