/*
 * Wraps a named kernel event through which processes signal one another. One side creates the
 * event and another opens it by the same name; both then hold a handle of their own, which moves
 * with the object and closes with it. A signal raised by set is used up by the first wait or
 * try_wait that sees it, while signalled only looks.
 */
#include "platform/named_event.h"

#include <utility>

#include "platform/win32/system_error.h"

// The native call that reads an event's state without taking its signal (ntdll; wine has it too).
extern "C" LONG NTAPI NtQueryEvent(HANDLE event, int information_class, void* information, ULONG length,
                                   ULONG* returned);

namespace platform {

namespace {

// NtQueryEvent's basic information (class 0).
struct EventBasicInformation {
  int type;
  LONG state;
};

}  // namespace

// An auto-reset kernel event, created not signalled, with default security and not inherited.

common::Result<NamedEvent> NamedEvent::create(std::string_view name) {
  const std::string shown(name);
  win32::Handle event(CreateEventW(nullptr, FALSE, FALSE, win32::wide(name).c_str()));
  if (!event) return win32::last_error(shown);
  // For a name in use CreateEventW still returns a handle, to the existing event, so only this
  // code tells the two cases apart.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return win32::system_error(shown, ERROR_ALREADY_EXISTS);
  return NamedEvent(event.release());
}

common::Result<NamedEvent> NamedEvent::open(std::string_view name) {
  win32::Handle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, win32::wide(name).c_str()));
  if (!event) return win32::last_error(std::string(name));
  return NamedEvent(event.release());
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

NamedEvent::~NamedEvent() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void NamedEvent::set() { SetEvent(handle_); }

bool NamedEvent::wait(std::chrono::microseconds timeout) {
  // Rounded up so that a short wait does not turn into a poll: 1500 µs waits 2 ms, 1 µs waits 1
  // ms, and a negative timeout becomes 0.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, std::chrono::microseconds(0)));
  // Capped one below INFINITE, which would wait without end.
  return WaitForSingleObject(handle_, static_cast<DWORD>(std::min<long long>(ms.count(), INFINITE - 1))) ==
         WAIT_OBJECT_0;
}

bool NamedEvent::try_wait() { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

bool NamedEvent::signalled() const {
  EventBasicInformation information{};
  // A negative status is a failure and reads as not signalled.
  return NtQueryEvent(handle_, 0, &information, sizeof information, nullptr) >= 0 && information.state != 0;
}

}  // namespace platform
