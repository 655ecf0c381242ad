#pragma once
// A plain top-level window that a plug-in draws its editor into. Closing it only hides it; the host's tick
// notices, closes the editor and destroys the window.

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "engine/plugin.h"

namespace kelvane::run {

// Smallest client area given to an editor; the size used when the plug-in names none.
inline constexpr engine::plugin::Size MIN_EDITOR_SIZE{50, 30};
inline constexpr engine::plugin::Size DEFAULT_EDITOR_SIZE{800, 600};

class EditorWindow {
 public:
  // Destroys the window.
  virtual ~EditorWindow() = default;
  // The native handle the plug-in is given as its parent.
  virtual engine::plugin::WindowHandle handle() const = 0;
  // Shows the window and brings it to the front.
  virtual void show() = 0;
  // False once the user has closed (hidden) it.
  virtual bool visible() const = 0;
  // Client area of width × height, at least MIN_EDITOR_SIZE; failures ignored.
  virtual void set_client_size(engine::plugin::Size size) = 0;
};

// Creates a hidden window with a title and a client size (already at least MIN_EDITOR_SIZE).
using EditorWindowMaker =
    std::function<common::Result<std::unique_ptr<EditorWindow>>(const std::string& title, engine::plugin::Size)>;

// The size with the minimum applied.
inline engine::plugin::Size at_least_minimum(engine::plugin::Size size) {
  return {std::max(size.width, MIN_EDITOR_SIZE.width), std::max(size.height, MIN_EDITOR_SIZE.height)};
}

}  // namespace kelvane::run
