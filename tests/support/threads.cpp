/*
 * Collects the names of the calling process's threads in a set, so threads sharing a name give one
 * entry. On Windows it walks a snapshot of threads and asks for the description of each one it can
 * open; elsewhere it reads the comm file of each task under /proc/self.
 */
#include "tests/support/threads.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <filesystem>
#include <fstream>
#endif

namespace kelvane::testing {

#ifdef _WIN32

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the closing NUL: "ab" gives 3, empty text 1, a failed conversion 0.
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();
  return out;
}

}  // namespace

std::set<std::string> thread_names() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so the program still loads where kernel32 lacks the function.
  static const auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::set<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE || get == nullptr) return names;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is filled in.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The snapshot holds the threads of the whole system.
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    wchar_t* text = nullptr;
    if (SUCCEEDED(get(thread, &text)) && text != nullptr) {
      names.insert(utf8(text));
      // GetThreadDescription allocates the text and leaves it to the caller to free.
      LocalFree(text);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return names;
}

#else

std::set<std::string> thread_names() {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

#endif

}  // namespace kelvane::testing
