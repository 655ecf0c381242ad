#include "platform/parent.h"

#include <windows.h>

#include <tlhelp32.h>

#include <thread>

namespace platform {
namespace {

// The id of the process that started this one; 0 when the system does not tell.
DWORD parent_id() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

ULONGLONG creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return ULARGE_INTEGER{{created.dwLowDateTime, created.dwHighDateTime}}.QuadPart;
}

[[noreturn]] void end_now() {
  TerminateProcess(GetCurrentProcess(), 1);
  for (;;) Sleep(INFINITE);
}

}  // namespace

// A thread waits on the parent's handle. A parent already gone, or its id taken since by a younger process, ends
// this one at once.
void end_with_parent() {
  const DWORD id = parent_id();
  if (id == 0) return;
  const HANDLE parent = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (parent == nullptr || creation_time(parent) > creation_time(GetCurrentProcess())) end_now();
  std::thread([parent] {
    WaitForSingleObject(parent, INFINITE);
    end_now();
  }).detach();
}

}  // namespace platform
