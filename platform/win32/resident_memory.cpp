#include "platform/resident_memory.h"

#include <windows.h>

#include <new>

namespace platform {

// Committed pages are zero; each is touched once here so that none faults later.
ResidentMemory::ResidentMemory(std::size_t bytes) {
  if (bytes == 0) return;
  void* data = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (data == nullptr) throw std::bad_alloc();
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  auto* bytes_at = static_cast<volatile unsigned char*>(data);
  for (std::size_t at = 0; at < bytes; at += info.dwPageSize) bytes_at[at] = 0;
  data_ = data;
  bytes_ = bytes;
}

void ResidentMemory::release() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  bytes_ = 0;
}

}  // namespace platform
