#pragma once
// A dummy JACK server of a test's own, which the programs the test starts (and only they) use: it names itself in
// JACK_DEFAULT_SERVER while it lives, and the environment is restored after.

#include <chrono>
#include <optional>
#include <string>

#include "platform/child_process.h"

namespace kelvane::testing {

inline constexpr const char* kJackd = "/usr/bin/jackd";

struct ServerOptions {
  unsigned period = 256;  // frames per cycle
  bool realtime = false;  // real-time scheduling of its cycle (and its clients'), at a priority below 50
};

class PrivateServer {
 public:
  explicit PrivateServer(std::string name, ServerOptions options = {});
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  const std::string& name() const { return name_; }
  // The server's process while it runs, else -1.
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // Starts it and waits until it answers.
  bool start();
  // Ends it with `signal`. A killed server leaves its entry in the machine's table of JACK servers, freed only when
  // a server of the same name starts: so one is started and ended properly once more.
  void stop(int signal);

 private:
  std::string name_;
  ServerOptions options_;
  std::optional<std::string> saved_;
  std::optional<platform::ChildProcess> process_;
};

}  // namespace kelvane::testing
