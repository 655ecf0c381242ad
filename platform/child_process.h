#pragma once
// A child process started from an argument vector (never through a shell), with optional pipes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/result.h"
#include "platform/pipe.h"

namespace platform {

// What a standard stream of the child is connected to.
enum class Stream { Inherit, Pipe, Discard };

struct ChildOptions {
  Stream input = Stream::Inherit;
  Stream output = Stream::Inherit;
  Stream error = Stream::Inherit;
  // Puts the child into a process group of its own, so that kill() reaches the processes it starts too.
  bool own_process_group = false;
  // Runs a 32-bit x86 program that the kernel refuses (Exec format error); a name without a slash is looked up in
  // PATH. Debian's qemu-user installs it.
  std::filesystem::path x86_emulator = "qemu-i386";
  // Acts as a kernel that refuses 32-bit x86 programs, so that tests take the emulator's way on any machine.
  bool refuse_native_x86 = false;
};

class ChildProcess {
 public:
  // Starts program with args (not including the program itself). A program name without a slash is looked up
  // in PATH. The child gets only its three standard streams, default signal handling and an empty signal mask.
  // The first start makes this process ignore SIGPIPE: a write to a dead child is an error, not a kill.
  // A 32-bit x86 program that the kernel refuses runs through options.x86_emulator instead, said once in the log
  // (platform/log_sink.h); with neither way to run it, the error names both.
  static common::Result<ChildProcess> spawn(const std::filesystem::path& program,
                                            const std::vector<std::string>& args, const ChildOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed and reaped, so none outlives its owner unnoticed.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // The pipes asked for in ChildOptions; closed ones otherwise. They may be moved out (e.g. to a reader thread).
  Pipe& input() { return input_; }
  Pipe& output() { return output_; }
  Pipe& error() { return error_; }

  // The exit code once the child has ended, waiting at most timeout; nullopt while it still runs. A child ended
  // by a signal gives 128 + the signal's number.
  common::Result<std::optional<int>> wait_for(std::chrono::milliseconds timeout);
  // Asks without waiting.
  common::Result<std::optional<int>> try_wait() { return wait_for(std::chrono::milliseconds(0)); }
  // Waits until the child ends.
  common::Result<int> wait();
  // Kills the child (SIGKILL), with its whole process group when it has its own. Nothing when it has ended.
  common::Status kill();

 private:
  ChildProcess(pid_t pid, int pidfd, bool own_group) : pid_(pid), pidfd_(pidfd), own_group_(own_group) {}
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;  // -1 on kernels without process descriptors: waits then poll
  bool own_group_ = false;
#ifdef _WIN32
  void* process_ = nullptr;  // the process handle
  void* job_ = nullptr;      // the job holding the child and what it starts, with own_process_group
#endif
  std::optional<int> exit_code_;
  Pipe input_, output_, error_;
};

}  // namespace platform
