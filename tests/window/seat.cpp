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

namespace kelvane::testing {

using namespace std::chrono_literals;

namespace {

// The name of a running process, empty when it has ended (a zombie has).
std::string process_name(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return {};
  return line[close + 2] == 'Z' ? std::string() : line.substr(open + 1, close - open - 1);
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
  server_.emplace("kvwin-" + std::to_string(seat));
  server_ready_ = server_->start();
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
    for (int i = 0; i < 40 && !process_name(pid).empty(); ++i) std::this_thread::sleep_for(50ms);
  }
}

void Seat::note_started() {
  const std::string noted = std::to_string(display_->pid()) + " " + std::to_string(server_->pid()) + "\n";
  if (::ftruncate(lock_, 0) == 0) (void)::pwrite(lock_, noted.data(), noted.size(), 0);
}

}  // namespace kelvane::testing
