#pragma once
// Plug-in editor windows: plain top-level windows that a plug-in draws its editor into. Closing one only hides it;
// the host notices, closes the editor and destroys the window.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace platform {

// A client area in pixels.
struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// A native window a plug-in is given as its parent (an X11 window id on Linux).
using WindowHandle = std::uintptr_t;

// Smallest client area given to an editor; the size used when the plug-in names none.
inline constexpr WindowSize MIN_EDITOR_SIZE{50, 30};
inline constexpr WindowSize DEFAULT_EDITOR_SIZE{800, 600};

// The size with the minimum applied.
inline WindowSize at_least_minimum(WindowSize size) {
  return {std::max(size.width, MIN_EDITOR_SIZE.width), std::max(size.height, MIN_EDITOR_SIZE.height)};
}

class EditorWindow {
 public:
  // Destroys the window.
  virtual ~EditorWindow() = default;
  // The native handle the plug-in is given as its parent.
  virtual WindowHandle handle() const = 0;
  // Shows the window and brings it to the front.
  virtual void show() = 0;
  // False once the user has closed (hidden) it.
  virtual bool visible() const = 0;
  // Client area of width × height, at least MIN_EDITOR_SIZE; failures ignored.
  virtual void set_client_size(WindowSize size) = 0;
};

// Creates a hidden window with a title and a client size (at least MIN_EDITOR_SIZE).
using EditorWindowMaker =
    std::function<common::Result<std::unique_ptr<EditorWindow>>(const std::string& title, WindowSize size)>;

// This system's editor windows. On Linux: X11 windows on the display DISPLAY names, sharing one connection that
// the first window opens.
EditorWindowMaker editor_windows();

// Gives the editor window with this handle a client area of width × height, at least MIN_EDITOR_SIZE, as its
// set_client_size does; a handle that is no editor window of this process is left alone. Main thread only.
void set_client_size(WindowHandle window, WindowSize size);

// Handles the events waiting for editor windows (a close request hides its window). Main thread only.
void pump_messages();

}  // namespace platform
