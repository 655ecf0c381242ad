// A child program for the Windows process, shared memory and console tests; its first argument picks what it does.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/command_line.h"
#include "platform/named_event.h"
#include "platform/parent.h"
#include "platform/process_lock.h"
#include "platform/shared_section.h"
#include "platform/win32/system_error.h"

namespace {

// Each argument as the system's own splitter reads the command line, one per line in brackets.
int args() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 2; i < count; ++i) std::cout << "[" << platform::win32::utf8(argv[i]) << "]\n";
  LocalFree(argv);
  return 0;
}

int echo() {
  std::string line;
  while (std::getline(std::cin, line)) std::cout << line << "\n";
  return 0;
}

// Opens a section and two events, waits for the request, adds 1 to the 32-bit word at offset 0, sets done.
int shared_memory(const std::string& base) {
  auto section = platform::SharedSection::open(base + "-shm", 64);
  auto request = platform::NamedEvent::open(base + "-req");
  auto done = platform::NamedEvent::open(base + "-done");
  if (!section.ok() || !request.ok() || !done.ok()) return 2;
  if (!request->wait(std::chrono::seconds(10))) return 3;
  auto* word = reinterpret_cast<volatile std::uint32_t*>(section->data());
  *word = *word + 1;
  done->set();
  return 0;
}

// Starts this program again as "end-with-parent", says its process id and ends without waiting for it.
int orphan() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring line = L"\"" + self + L"\" end-with-parent";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return 2;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::cout << info.dwProcessId << "\n" << std::flush;
  return 0;
}

// Ends with its parent; else it would sleep for a minute.
int end_with_parent() {
  platform::end_with_parent();
  Sleep(60'000);
  return 0;
}

// Takes the lock of the file named by the second argument, says whether it got it and whose it is, and keeps it
// until its input ends.
int lock() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::filesystem::path path = count > 2 ? argv[2] : L"";
  LocalFree(argv);
  auto taken = platform::ProcessLock::take(path);
  if (!taken.ok()) return 2;
  std::cout << (taken->owned() ? "owned " : "held by ") << taken->holder() << "\n" << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Bytes through unchanged, no CR added before LF.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") return args();
  if (mode == "echo") return echo();
  if (mode == "exit") return argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "sleep") {
    Sleep(60'000);
    return 0;
  }
  if (mode == "shared-memory" && argc > 2) return shared_memory(argv[2]);
  if (mode == "orphan") return orphan();
  if (mode == "end-with-parent") return end_with_parent();
  if (mode == "lock") return lock();
  return 64;
}
