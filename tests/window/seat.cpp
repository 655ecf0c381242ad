#include "tests/window/seat.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/processes.h"

namespace kelvane::testing {

using namespace std::chrono_literals;

namespace {

// The name of a running process, empty when it has ended (a zombie has).
std::string process_name(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  char state = 0;
  pid_t parent = 0;
  if (!read_stat(proc / "stat", state, parent) || state == 'Z') return {};
  std::ifstream comm(proc / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

Seat::~Seat() {
  server_.reset();
  display_.reset();
  if (lock_ < 0) return;
  (void)::ftruncate(lock_, 0);  // nothing left running
  ::close(lock_);               // frees the seat
}

void Seat::take(int width, int height) {
  const auto folder = std::filesystem::temp_directory_path();
  int seat = -1;
  while (seat < 0) {
    for (int n = 0; n < kSeats && seat < 0; ++n) {
      const auto path = folder / ("kelvane-window-seat-" + std::to_string(n) + ".lock");
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock_ = fd;
        seat = n;
      } else {
        ::close(fd);
      }
    }
    if (seat < 0) std::this_thread::sleep_for(200ms);
  }
  end_leftovers();
  display_.emplace(width, height);
  display_ready_ = display_->start();
  note_started();
  // A real-time server where the system allows it, as a player's is: a plain one misses cycles on a busy machine,
  // and the MIDI of a cycle the program's client misses is lost.
  const std::string name = "kvwin-" + std::to_string(seat);
  server_.emplace(name, ServerOptions{.realtime = true});
  server_ready_ = server_->start();
  if (!server_ready_) {
    server_.emplace(name);
    server_ready_ = server_->start();
  }
  note_started();
}

void Seat::end_leftovers() {
  std::string noted(64, '\0');
  const ssize_t n = ::pread(lock_, noted.data(), noted.size(), 0);
  std::istringstream pids(noted.substr(0, n > 0 ? std::size_t(n) : 0));
  for (pid_t pid = 0; pids >> pid;) {
    const auto name = process_name(pid);
    if (name != "Xvfb" && name != "jackd") continue;  // ended, and its number maybe taken by another
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 40 && !process_name(pid).empty(); ++i) std::this_thread::sleep_for(50ms);
    ::kill(pid, SIGKILL);  // a server that waits for its dead clients
    // Until it is reaped: JACK takes a server whose process still exists, a zombie too, for a running one.
    const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
    for (int i = 0; i < 100 && std::filesystem::exists(proc); ++i) std::this_thread::sleep_for(50ms);
  }
}

void Seat::note_started() {
  std::string noted = std::to_string(display_->pid());
  if (server_) noted += " " + std::to_string(server_->pid());
  if (::ftruncate(lock_, 0) == 0) (void)::pwrite(lock_, noted.data(), noted.size(), 0);
}

}  // namespace kelvane::testing
