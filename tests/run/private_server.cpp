/*
 * Runs jackd on its dummy driver as a child process for the length of a test. The constructor only
 * points the environment at the new name; start() spawns the server and polls until a client can
 * connect, and stop() signals and reaps it. They share process_, which start() fills and stop()
 * empties.
 */
#include "tests/run/private_server.h"

#include <signal.h>
#include <stdlib.h>

#include <jack/jack.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void quiet(const char*) {}

}  // namespace

PrivateServer::PrivateServer(std::string name, ServerOptions options) : name_(std::move(name)), options_(options) {
  // saved_ stays empty if the variable was unset, which tells the destructor to unset it again.
  if (const char* server = std::getenv("JACK_DEFAULT_SERVER")) saved_ = server;
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  // Probes in start() fail until the server is up; these process-wide handlers keep JACK from
  // printing that.
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
}

PrivateServer::~PrivateServer() {
  // Ended properly, so that it frees its row in the machine's table of JACK servers.
  stop(SIGTERM);
  // Clients of a server killed earlier leave their semaphores behind.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
    const auto file = entry.path().filename().string();
    // The underscores on both sides keep "kv" from matching the files of a server named "kv2".
    if (file.starts_with("jack_sem.") && file.find("_" + name_ + "_") != std::string::npos)
      fs::remove(entry.path(), error);
  }
  if (saved_) setenv("JACK_DEFAULT_SERVER", saved_->c_str(), 1);
  else unsetenv("JACK_DEFAULT_SERVER");
}

bool PrivateServer::start() {
  std::vector<std::string> args;
  if (!options_.realtime) args.push_back("--no-realtime");
  else args.insert(args.end(), {"--realtime", "-P", "20"});
  // What follows "-d dummy" goes to the driver: 256 frames at 48000 Hz give a cycle of about 5.3
  // ms.
  const std::vector<std::string> rest{"-n",     name_, "-t", "5000", "-d", "dummy", "-r", "48000",
                                      "-p", std::to_string(options_.period)};
  args.insert(args.end(), rest.begin(), rest.end());
  auto child = platform::ChildProcess::spawn(
      kJackd, args, {platform::Stream::Discard, platform::Stream::Discard, platform::Stream::Discard});
  if (!child.ok()) return false;
  process_.emplace(std::move(*child));
  for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
    // Closed while the server lives, so no client of this process outlives it.
    if (jack_client_t* probe = jack_client_open("kvprivate-probe", JackNoStartServer, nullptr)) {
      jack_client_close(probe);
      return true;
    }
    // A server that has already exited ends the wait at once, not after 15 s.
    if (auto ended = process_->try_wait(); !ended.ok() || *ended) return false;
    std::this_thread::sleep_for(50ms);
  }
  // On a timeout the child stays in process_, so stop() or the destructor can still end it.
  return false;
}

void PrivateServer::stop(int signal) {
  // Lets the destructor run after an explicit stop().
  if (!process_) return;
  ::kill(process_->pid(), signal);
  (void)process_->wait();
  process_.reset();
  if (signal == SIGKILL && start()) {
    ::kill(process_->pid(), SIGTERM);
    (void)process_->wait();
    process_.reset();
  }
}

}  // namespace kelvane::testing
