#pragma once
// VST 3 editor views: the view, the host's frame, and the run loop that Linux views ask the frame for.

#include "vst3host/abi_controller.h"

namespace vst3host::abi {

struct ViewRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// The platform type of a view embedded into an X11 window by its id, and into a Win32 window by its handle.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeHWND = "HWND";
// The one this system's editor windows offer.
#ifdef _WIN32
inline constexpr const char* kNativePlatformType = kPlatformTypeHWND;
#else
inline constexpr const char* kNativePlatformType = kPlatformTypeX11EmbedWindowID;
#endif

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(TChar key, std::int16_t key_code, std::int16_t modifiers) = 0;
  virtual tresult onKeyUp(TChar key, std::int16_t key_code, std::int16_t modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* new_size) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
  virtual tresult resizeView(IPlugView* view, ViewRect* new_size) = 0;
};

using FileDescriptor = int;
using TimerInterval = std::uint64_t;

// Called when a registered descriptor is readable.
class IEventHandler : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

// Called when a registered timer is due.
class ITimerHandler : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
  virtual void onTimer() = 0;
};

// The host's run loop that a Linux view registers its descriptors and timers with.
class IRunLoop : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, bottom) == 12);

}  // namespace vst3host::abi
