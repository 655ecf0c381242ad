/*
 * Starts a child process with chosen standard streams and manages it until it ends. spawn() has
 * connect() prepare the three streams, limits inheritance to those handles, creates the process
 * and moves the handles and the parent's pipe ends into a ChildProcess. That object owns them:
 * wait_for() stores the exit code once the child ends, and wait(), kill() and release() rely on
 * it. Destroying the object, or assigning another to it, closes the pipes and ends a child whose
 * exit code is not yet known.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <io.h>

#include <utility>

#include <fmt/format.h>

#include "platform/command_line.h"
#include "platform/paths.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

using win32::Handle;
using win32::last_error;

// What the child gets as one standard stream, and the parent's end of its pipe.
struct StreamSetup {
  Handle child_end;  // inheritable
  // Set just for Stream::Pipe; with the other choices the parent has no end to use.
  Pipe parent_end;
};

// to_child gives the direction: true for the child's input, where the parent writes, false for
// output and error, where it reads.
common::Result<StreamSetup> connect(Stream stream, DWORD standard, bool to_child) {
  StreamSetup setup;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  switch (stream) {
    case Stream::Inherit: {
      // An inheritable copy of this process's own stream; NUL when it has none (no console).
      HANDLE own = GetStdHandle(standard);
      HANDLE copy = nullptr;
      // A failed duplication also falls through to NUL, so Inherit still yields a usable handle.
      if (own != nullptr && own != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        setup.child_end.reset(copy);
        return setup;
      }
      [[fallthrough]];
    }
    case Stream::Discard: {
      setup.child_end.reset(CreateFileW(L"NUL", to_child ? GENERIC_READ : GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
      if (!setup.child_end) return last_error("NUL");
      return setup;
    }
    case Stream::Pipe: {
      HANDLE read_end = nullptr, write_end = nullptr;
      // Without security attributes neither end is inheritable; the child's end alone is made so
      // below. If the child inherited the parent's write end of its own input, it would not see
      // end of file when the parent closes that pipe.
      if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return last_error("CreatePipe");
      Handle parent(to_child ? write_end : read_end);
      Handle child(to_child ? read_end : write_end);
      if (!SetHandleInformation(child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return last_error("SetHandleInformation");
      }
      // _O_BINARY keeps the runtime from translating line ends and _O_NOINHERIT keeps the
      // descriptor private. Until this succeeds, the wrapper still owns the handle and closes it
      // on failure.
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(parent.get()),
                                     (to_child ? _O_WRONLY : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
      if (fd < 0) return common::Error("_open_osfhandle failed");
      parent.release();  // the descriptor owns it now
      setup.parent_end = Pipe(fd);
      setup.child_end = std::move(child);
      return setup;
    }
  }
  return setup;
}

// The child's exit code; a code Windows reports for a crash (0xC0000005 ...) stays as it is.
int exit_code_of(DWORD code) { return static_cast<int>(code); }

}  // namespace

common::Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const ChildOptions& options) {
  // Errors show the name the caller gave, not the path that was found.
  const std::string shown = win32::utf8(program.native());
  const auto file = find_program(program);
  if (!file) return win32::system_error(shown, ERROR_FILE_NOT_FOUND);

  auto input = KV_TRY(connect(options.input, STD_INPUT_HANDLE, true));
  auto output = KV_TRY(connect(options.output, STD_OUTPUT_HANDLE, false));
  auto error = KV_TRY(connect(options.error, STD_ERROR_HANDLE, false));

  // Only the three standard handles reach the child, whatever else this process made inheritable.
  HANDLE inherited[3] = {input.child_end.get(), output.child_end.get(), error.child_end.get()};
  SIZE_T size = 0;
  // This first call is expected to fail; it just reports the size needed for one attribute.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::byte> attribute_memory(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return last_error("InitializeProcThreadAttributeList");
  }
  // Declared after the memory, so the list is deleted before its storage is freed, on the error
  // returns as well.
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  // The same handle twice (NUL for two streams is two handles; an inherited console may be one) is refused.
  std::vector<HANDLE> unique;
  for (HANDLE h : inherited) {
    if (std::find(unique.begin(), unique.end(), h) == unique.end()) unique.push_back(h);
  }
  // The list keeps a pointer to this array rather than a copy, so the array has to exist until
  // CreateProcessW has run.
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, unique.data(),
                                 unique.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return last_error("UpdateProcThreadAttribute");
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0];
  startup.StartupInfo.hStdOutput = inherited[1];
  startup.StartupInfo.hStdError = inherited[2];
  startup.lpAttributeList = attributes;

  // CreateProcessW may write into the command line, so it gets a modifiable string.
  std::wstring line = win32::wide(command_line(win32::utf8(file->native()), args));
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  Handle job;
  if (options.own_process_group) {
    // A job holds the child and every process it starts, so that kill() ends them all.
    job.reset(CreateJobObjectW(nullptr, nullptr));
    if (!job) return last_error("CreateJobObject");
    // Created suspended so that the child cannot start processes of its own before it is in the
    // job; those would escape kill().
    flags |= CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(file->c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return last_error(shown);
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (job) {
    if (!AssignProcessToJobObject(job.get(), process.get())) {
      // The error is taken first, because the calls that follow may change the last error. The
      // child is still suspended, so it is ended here, before it has run.
      auto failure = last_error("AssignProcessToJobObject");
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      return failure;
    }
    ResumeThread(thread.get());
  }

  ChildProcess child(static_cast<pid_t>(info.dwProcessId), -1, options.own_process_group);
  child.process_ = process.release();
  child.job_ = job.release();
  child.input_ = std::move(input.parent_end);
  child.output_ = std::move(output.parent_end);
  child.error_ = std::move(error.parent_end);
  return child;
}

// The source gives up its handles, so its destructor neither kills the child nor closes them.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      own_group_(other.own_group_),
      process_(std::exchange(other.process_, nullptr)),
      job_(std::exchange(other.job_, nullptr)),
      exit_code_(other.exit_code_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and waited for if its exit code is unknown; without this its
    // handles would leak.
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    own_group_ = other.own_group_;
    process_ = std::exchange(other.process_, nullptr);
    job_ = std::exchange(other.job_, nullptr);
    exit_code_ = other.exit_code_;
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  input_.close();
  output_.close();
  error_.close();
  if (process_ != nullptr && !exit_code_) {
    (void)kill();
    (void)wait();
  }
  // Nulling the handle as it is closed makes a second release() harmless.
  if (process_ != nullptr) CloseHandle(std::exchange(process_, nullptr));
  if (job_ != nullptr) CloseHandle(std::exchange(job_, nullptr));
  pid_ = -1;
}

// An empty optional means the time ran out. A known exit code is returned at once, without asking
// the system again.
common::Result<std::optional<int>> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  if (process_ == nullptr) return common::Error("no child process");
  const auto ms = std::max<long long>(timeout.count(), 0);
  // Negative timeouts become 0, a mere poll. The upper cap keeps a long one from being cut to 32
  // bits or read as INFINITE: 5,000,000,000 ms becomes 4,294,967,294.
  const DWORD rc = WaitForSingleObject(process_, static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1)));
  if (rc == WAIT_TIMEOUT) return std::optional<int>();
  if (rc != WAIT_OBJECT_0) return last_error("WaitForSingleObject");
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return last_error("GetExitCodeProcess");
  exit_code_ = exit_code_of(code);
  return exit_code_;
}

// wait_for() cannot wait forever, so an elapsed limit, about 49 days, just starts another round.
common::Result<int> ChildProcess::wait() {
  for (;;) {
    const auto code = KV_TRY(wait_for(std::chrono::milliseconds(INFINITE - 1)));
    if (code) return *code;
  }
}

// Asks for the end but does not wait for it; the exit code, 1 for a child ended this way, is
// collected by wait_for(). With no child, or one known to have ended, it succeeds and does
// nothing.
common::Status ChildProcess::kill() {
  if (exit_code_ || process_ == nullptr) return common::ok();
  const bool killed = job_ != nullptr ? TerminateJobObject(job_, 1) : TerminateProcess(process_, 1);
  // A child that has just ended refuses with access denied.
  if (!killed && GetLastError() != ERROR_ACCESS_DENIED) return last_error("TerminateProcess");
  return common::ok();
}

}  // namespace platform
