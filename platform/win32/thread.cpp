/*
 * Gives the platform layer its thread services on Windows: names, scheduling priority, processor
 * time and the count of physical cores. Whatever names, ranks or times a thread acts on the
 * calling one, so a worker has to make these calls itself. The two description functions are
 * looked up on first use and kept in function-local statics; where they are absent, naming does
 * nothing and reading a name gives an empty string.
 */
#include "platform/thread.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

// Thread descriptions (Windows 10 1607 and later) and the multimedia class scheduler are looked up at run time:
// older systems and wine may lack them.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
using SetMmCharacteristics = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);

template <typename F>
F kernel_function(const char* name) {
  // kernel32.dll is loaded in every Windows process, so its handle is taken without a reference
  // and needs no FreeLibrary. The detour through void* avoids warnings about casts between unlike
  // function types.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

void set_thread_name(std::string_view name) {
  static const auto set = kernel_function<SetDescription>("SetThreadDescription");
  if (set == nullptr) return;
  // The name is cut at its first NUL; without one, find gives npos and substr keeps the whole
  // view.
  const std::wstring text = win32::wide(name.substr(0, name.find('\0')));
  set(GetCurrentThread(), text.c_str());
}

std::string thread_name() {
  static const auto get = kernel_function<GetDescription>("GetThreadDescription");
  if (get == nullptr) return {};
  wchar_t* text = nullptr;
  if (FAILED(get(GetCurrentThread(), &text)) || text == nullptr) return {};
  std::string name = win32::utf8(text);
  // The system allocates the text and leaves freeing it to the caller, so it is released only
  // after the conversion has copied it.
  LocalFree(text);
  return name;
}

bool set_realtime_priority() {
  // The "Pro Audio" task of the multimedia class scheduler, as audio drivers expect of their callers' threads.
  static HMODULE avrt = LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (avrt != nullptr) {
    const auto join = reinterpret_cast<SetMmCharacteristics>(
        reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
    DWORD task = 0;
    if (join != nullptr && join(L"Pro Audio", &task) != nullptr) return true;
  }
  // Reached when the library, its function or the task is unavailable; the result then tells only
  // whether the plain priority was set.
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

Scheduling current_scheduling() {
  const int level = GetThreadPriority(GetCurrentThread());
  // The error value 0x7FFFFFFF would narrow to -1 in 16 bits, which is a real level (below
  // normal), so it is replaced before the cast.
  return {0, static_cast<std::int16_t>(level == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : level), 0};
}

bool follow_scheduling(const Scheduling& of) {
  // Windows' priority levels are coarse (one below time-critical is "highest", five steps down): the same level.
  return SetThreadPriority(GetCurrentThread(), of.priority) != 0;
}

void use_precise_timers() {}

unsigned physical_cores() {
  DWORD size = 0;
  // Called without a buffer, this fails by design and only reports the bytes needed.
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
  std::vector<std::byte> buffer(size);
  auto* info = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
  unsigned cores = 0;
  if (size > 0 && GetLogicalProcessorInformationEx(RelationProcessorCore, info, &size)) {
    // Entries vary in length, so the walk advances by each entry's own Size in bytes, not by array
    // index. A zero Size would never advance, hence the break.
    for (DWORD offset = 0; offset < size;) {
      const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
      if (entry->Relationship == RelationProcessorCore) ++cores;
      if (entry->Size == 0) break;
      offset += entry->Size;
    }
  }
  if (cores > 0) return cores;
  // The fallback counts logical processors, and may itself be 0 when unknown; callers get at least
  // 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::chrono::nanoseconds thread_cpu_time() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return {};
  // Joins the two 32-bit halves: high 1 and low 0 make 4294967296 ticks, about 429 seconds.
  const auto ticks = [](const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  // In units of 100 ns.
  return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
}

}  // namespace platform
