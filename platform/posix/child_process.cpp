/*
 * Starts a child with posix_spawn, connects its standard streams, and later waits for it or kills
 * it. spawn() gathers stream actions and attributes in a SpawnSetup, starts the program directly
 * or, when a 32-bit x86 program is refused, through an emulator, and returns an object owning the
 * process id and the parent's pipe ends. Once a wait has reaped the child, its exit code is stored
 * and the id is no longer used, because the system may give it to another process. Destroying the
 * object kills and reaps a child that has not been reaped.
 */
#include "platform/child_process.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/log_sink.h"
#include "platform/paths.h"
#include "platform/posix/system_error.h"

extern char** environ;

namespace platform {
namespace {

using posix::system_error;

// A write to a child that has closed its end then fails with EPIPE instead of ending this process.
// The setting holds for the whole process.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  std::vector<int> child_ends;  // closed in the parent once the child has its copies

  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  // Runs after a successful start as well as a failed one. If the parent kept its copy of an
  // output pipe's write end, reading that pipe would never reach the end of the stream.
  ~SpawnSetup() {
    for (int fd : child_ends) ::close(fd);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Connects the child's standard stream target (0, 1 or 2) as asked; a pipe's other end goes to parent_end.
  common::Status connect(Stream stream, int target, Pipe& parent_end) {
    switch (stream) {
      case Stream::Inherit:
        return common::ok();
      case Stream::Discard: {
        // The child opens the device itself while starting, so the parent has no descriptor to
        // close.
        const int rc = posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                        target == 0 ? O_RDONLY : O_WRONLY, 0);
        return rc == 0 ? common::ok() : common::Status(system_error("posix_spawn_file_actions_addopen", rc));
      }
      case Stream::Pipe: {
        int ends[2];
        // Both ends close on exec, but the copy dup2 makes at the target does not, so that copy is
        // the one the child keeps.
        if (pipe2(ends, O_CLOEXEC) != 0) return system_error("pipe", errno);
        // For target 0 the child reads, so the parent keeps the write end, ends[1]; for 1 and 2 it
        // is the reverse.
        const bool to_child = target == 0;
        parent_end = Pipe(to_child ? ends[1] : ends[0]);
        const int child_end = to_child ? ends[0] : ends[1];
        // Noted before the next call, so that the descriptor is closed even if that call fails.
        child_ends.push_back(child_end);
        const int rc = posix_spawn_file_actions_adddup2(&actions, child_end, target);
        return rc == 0 ? common::ok() : common::Status(system_error("posix_spawn_file_actions_adddup2", rc));
      }
    }
    return common::ok();
  }

  // Has to run after the connect() calls: file actions take effect in the order they were added,
  // and closing everything from 3 up first would close the pipe ends before they are copied to 0,
  // 1 and 2.
  common::Status configure(bool own_process_group) {
    // Descriptors opened elsewhere in this process without close-on-exec must not leak into the child.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3); rc != 0)
      return system_error("posix_spawn_file_actions_addclosefrom_np", rc);
    // An empty mask, because the child would otherwise inherit the signals the calling thread has
    // blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Ignored signals stay ignored across exec; give the child the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_process_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      // Group 0 means a new group numbered after the child's own id, which kill() later addresses
      // as -pid_.
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int rc = posix_spawnattr_setflags(&attributes, flags);
    return rc == 0 ? common::ok() : common::Status(system_error("posix_spawnattr_setflags", rc));
  }
};

// Signals are reported as shells do: exit(3) gives 3, death by SIGKILL (9) gives 128 + 9 = 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Whether the file is a 32-bit x86 ELF program, by its header.
bool is_x86_32_program(const std::filesystem::path& path) {
  std::array<unsigned char, 20> head{};
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be read or is shorter than 20 bytes counts as no such program.
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
  constexpr unsigned char kClass32 = 1, kLittleEndian = 1, kMachine386 = 3;
  return head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[4] == kClass32 &&
         head[5] == kLittleEndian && head[18] == kMachine386 && head[19] == 0;
}

// The program's file when it is a 32-bit x86 program, else none.
std::optional<std::filesystem::path> x86_32_program(const std::filesystem::path& program) {
  auto found = find_program(program);
  if (found && is_x86_32_program(*found)) return found;
  return std::nullopt;
}

// The environment for an emulated program: software OpenGL's code generator (Mesa's llvmpipe) makes code that
// the emulator runs wrongly at times, so the program gets the plain software renderer unless it names one.
std::vector<char*> emulated_environment() {
  static char kSoftwareRenderer[] = "GALLIUM_DRIVER=softpipe";
  // The entries point into environ and are not copied, so the list is good only while the
  // environment stays unchanged.
  std::vector<char*> environment;
  bool named = false;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    named = named || std::string_view(*entry).starts_with("GALLIUM_DRIVER=");
    environment.push_back(*entry);
  }
  if (!named) environment.push_back(kSoftwareRenderer);
  environment.push_back(nullptr);
  return environment;
}

void say_emulated_once(const std::filesystem::path& program, const std::filesystem::path& emulator) {
  static std::atomic<bool> said{false};
  // exchange returns the earlier value, so of several threads arriving together just one logs.
  if (said.exchange(true)) return;
  log_info("platform::child_process",
           fmt::format("kernel refuses 32-bit x86 programs, running them through an emulator program={} emulator={}",
                       program.string(), emulator.string()));
}

// Gives -1 where the system call is not known or fails; wait_for() then sleeps in short steps
// instead.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

common::Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const ChildOptions& options) {
  ignore_sigpipe();
  Pipe input, output, error;
  SpawnSetup setup;
  KV_TRY(setup.connect(options.input, 0, input));
  KV_TRY(setup.connect(options.output, 1, output));
  KV_TRY(setup.connect(options.error, 2, error));
  KV_TRY(setup.configure(options.own_process_group));

  const std::string path = program.string();
  // The pointers lead into path and args, which outlive both possible starts below.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // May run twice: a failed start uses up neither the setup nor the pipe ends, so the emulator
  // gets the same streams. The result is an error number, 0 on success; errno is not consulted.
  const auto start = [&](const std::string& file, std::vector<char*>& arguments, char** environment) {
    const bool search = file.find('/') == std::string::npos;
    return search ? posix_spawnp(&pid, file.c_str(), &setup.actions, &setup.attributes, arguments.data(), environment)
                  : posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attributes, arguments.data(), environment);
  };
  // A kernel without 32-bit support refuses such a program as not executable at all.
  std::optional<std::filesystem::path> x86_32;
  if (options.refuse_native_x86) x86_32 = x86_32_program(program);
  // With refuse_native_x86 a 32-bit program counts as refused without a try. Otherwise the header
  // is read only after a real ENOEXEC, and a file that is not 32-bit x86 keeps that error,
  // returned further down.
  int rc = x86_32 ? ENOEXEC : start(path, argv, environ);
  if (rc == ENOEXEC && !x86_32) x86_32 = x86_32_program(program);
  if (rc == ENOEXEC && x86_32) {
    const auto emulator = find_program(options.x86_emulator);
    if (!emulator) {
      return common::Error::format(
          "{}: {}: the kernel does not run 32-bit x86 programs, and {} to run it through is not installed "
          "(Debian package qemu-user)",
          path, std::generic_category().message(ENOEXEC), options.x86_emulator.string());
    }
    // "qemu-i386 PROGRAM ARGS...": the program gets its path as its first argument, as when started natively.
    const std::string emulator_path = emulator->string();
    const std::string program_path = x86_32->string();
    std::vector<char*> emulated;
    emulated.push_back(const_cast<char*>(emulator_path.c_str()));
    emulated.push_back(const_cast<char*>(program_path.c_str()));
    // argv[0] is left out because program_path takes its place: {"app", "-v"} becomes {emulator,
    // found path, "-v"}.
    emulated.insert(emulated.end(), argv.begin() + 1, argv.end());
    std::vector<char*> environment = emulated_environment();
    rc = start(emulator_path, emulated, environment.data());
    if (rc != 0) return system_error(emulator_path, rc).context(fmt::format("{}: through the emulator", path));
    say_emulated_once(*x86_32, *emulator);
  }
  if (rc != 0) return system_error(path, rc);

  ChildProcess child(pid, open_pidfd(pid), options.own_process_group);
  child.input_ = std::move(input);
  child.output_ = std::move(output);
  child.error_ = std::move(error);
  return child;
}

// The source is left with pid_ at -1, so its destructor neither kills nor reaps the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      own_group_(other.own_group_),
      exit_code_(other.exit_code_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    own_group_ = other.own_group_;
    exit_code_ = other.exit_code_;
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

// The kill comes before the wait, which would otherwise block until the child ended by itself; the
// wait then reaps it, so no zombie remains.
void ChildProcess::release() {
  input_.close();
  output_.close();
  error_.close();
  if (pid_ > 0 && !exit_code_) {
    (void)kill();
    (void)wait();
  }
  if (pidfd_ >= 0) ::close(std::exchange(pidfd_, -1));
  pid_ = -1;
}

// Checks the child at least once, even with a timeout of zero. An empty optional means it is still
// running.
common::Result<std::optional<int>> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return common::Error("no child process");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      exit_code_ = exit_code_of(status);
      return exit_code_;
    }
    if (reaped < 0 && errno != EINTR) return system_error("waitpid", errno);
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::optional<int>();
    if (pidfd_ >= 0) {
      // The process descriptor becomes readable when the child ends.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      // Rounded up, so a remaining 0.3 ms waits 1 ms instead of spinning on 0. The cap of a minute
      // keeps the value within int; the loop waits again for what is left.
      pollfd ready{pidfd_, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(std::min<long long>(ms, 60'000)));
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
    }
  }
}

// Blocks without limit; an interrupting signal only restarts the call.
common::Result<int> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (pid_ <= 0) return common::Error("no child process");
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
      exit_code_ = exit_code_of(status);
      return *exit_code_;
    }
    if (errno != EINTR) return system_error("waitpid", errno);
  }
}

// Only sends the signal; a wait is still needed to reap the child and learn its exit code.
common::Status ChildProcess::kill() {
  if (exit_code_ || pid_ <= 0) return common::ok();
  // Not yet reaped, so the id (and the group named after it) is still ours.
  if (::kill(own_group_ ? -pid_ : pid_, SIGKILL) != 0 && errno != ESRCH) return system_error("kill", errno);
  return common::ok();
}

}  // namespace platform
