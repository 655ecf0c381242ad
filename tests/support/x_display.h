#pragma once
// A test's hands and eyes on an X display: finds a program's window, types and clicks into it through the XTest
// extension (as a user's devices would), asks it to close as a window manager does, and takes screenshots.
// The display is the one DISPLAY names (the test command starts an Xvfb and sets it).

#include <chrono>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

// An RGB screenshot, rows top down.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  struct Pixel {
    std::uint8_t r, g, b;
    bool operator==(const Pixel&) const = default;
  };
  Pixel at(int x, int y) const;
  // Different colours seen (up to a limit): a painted window has more than one.
  std::size_t colours(std::size_t limit = 64) const;
  // Writes a PNG file (to look at while building).
  bool save_png(const std::filesystem::path& path) const;
};

class XDisplay {
 public:
  using WindowId = unsigned long;

  // Null when no display answers within a few seconds, at once when DISPLAY is not set.
  static std::unique_ptr<XDisplay> open();
  ~XDisplay();

  // A top-level window whose WM_CLASS class is `class_name`, waiting up to `limit` for it to be mapped.
  std::optional<WindowId> wait_for_window(const std::string& class_name,
                                          std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Whether the window still exists; whether it is mapped and shown.
  bool exists(WindowId window);
  bool viewable(WindowId window);
  // The window's title (_NET_WM_NAME, UTF-8).
  std::string title(WindowId window);
  // The top-level windows with this title, whichever program made them.
  std::vector<WindowId> windows_titled(const std::string& title);
  // The window that holds this one, or 0.
  WindowId parent_of(WindowId window);
  // The window's size and its position on the screen.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> geometry(WindowId window);

  // Raises the window, gives it the keyboard and moves the pointer over it, as a window manager does on a click.
  void focus(WindowId window);
  // Moves the pointer to a point of the window.
  void move(WindowId window, int x, int y);
  // A left click at a point of the window, with Ctrl held when `ctrl`.
  void click(WindowId window, int x, int y, bool ctrl = false);
  // The left button pressed at a point of the window and held, until release().
  void press(WindowId window, int x, int y);
  void release();
  // The wheel turned at a point of the window: `notches` towards the user (down) when positive, away when negative.
  void wheel(WindowId window, int x, int y, int notches);
  // Presses and releases the key of an X key symbol name ("space", "Escape", "Return", "a").
  void key(const std::string& keysym, bool ctrl = false);
  // Types printable ASCII text, one key after the other.
  void type(const std::string& text);
  // What a window manager sends when the user clicks the close box.
  void close_box(WindowId window);

  // The window's pixels now.
  std::optional<Image> screenshot(WindowId window);

 private:
  explicit XDisplay(void* display) : display_(display) {}
  void* display_;
};

// Asks again until the condition holds (at most about 3 s by default); the X server and other programs answer in
// their time.
template <typename F>
bool x_eventually(F condition, int tries = 300) {
  for (int i = 0; i < tries; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace kelvane::testing
