#pragma once
// A named auto-reset event shared between processes (also between 32-bit and 64-bit ones).

#include <chrono>
#include <string_view>

#include "common/result.h"
#include "platform/shared_section.h"

namespace platform {

class NamedEvent {
 public:
  // Makes a new event, not signalled; fails when the name is taken. The name disappears with the creator's event.
  static common::Result<NamedEvent> create(std::string_view name);
  // Opens an event another process created.
  static common::Result<NamedEvent> open(std::string_view name);

  // Signals the event and wakes one waiter.
  void set();
  // Takes the signal, waiting at most timeout for it; false when none came. A taken signal resets the event.
  bool wait(std::chrono::microseconds timeout);
  // Takes the signal if it is there, without waiting or entering the kernel.
  bool try_wait();
  // Whether the event is signalled, leaving the signal where it is.
  bool signalled() const;

#ifdef _WIN32
  // A kernel object's name lives as long as a handle to it: Windows cannot take it back early.
  void remove_name() {}
  static void remove_name(std::string_view) {}

  // A kernel event object.
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  ~NamedEvent();

 private:
  explicit NamedEvent(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
#else
  // Removes the name now (the creator's right); the event keeps working for those who have it open.
  void remove_name() { section_.remove_name(); }
  // Removes the name of an event another process created, for one that has it open (SharedSection's rule).
  static void remove_name(std::string_view name) { SharedSection::remove_name(name); }

 private:
  explicit NamedEvent(SharedSection section) : section_(std::move(section)) {}
  std::atomic<uint32_t>& word() const;

  SharedSection section_;
#endif
};

}  // namespace platform
