#pragma once
// COM for the device layer: interface pointers, the apartment of one call, errors.

#include <windows.h>

#include <objbase.h>

#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/win32/system_error.h"

namespace platform::win32 {

// A COM interface pointer released when it goes out of scope.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// COM on the calling thread, for the length of one call into the layer (the system's dialogs want a
// single-threaded apartment).
class ComScope {
 public:
  explicit ComScope(DWORD model = COINIT_MULTITHREADED) : ok_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

inline common::Error com_error(std::string_view what, HRESULT result) {
  return system_error(what, static_cast<DWORD>(result));
}

}  // namespace platform::win32
