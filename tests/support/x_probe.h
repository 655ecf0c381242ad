#pragma once
// Windows on a real X server for tests: the display DISPLAY names, or a private Xvfb started for the test
// program (its children inherit DISPLAY), and a probe that looks at windows as a user and a window manager would.
// Tests that include this link libX11.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelvane::testing {

class XServer {
 public:
  static XServer& get() {
    static XServer server;
    return server;
  }
  bool available() const { return available_; }

 private:
  XServer() {
    if (std::getenv("DISPLAY")) {
      available_ = true;
      return;
    }
    platform::ChildOptions options;
    options.input = platform::Stream::Discard;
    options.output = platform::Stream::Pipe;
    options.error = platform::Stream::Discard;
    auto child = platform::ChildProcess::spawn("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                                        "1280x1024x24"},
                                               options);
    if (!child.ok()) return;
    server_.emplace(std::move(*child));
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char buffer[16];
    while (number.find('\n') == std::string::npos) {
      const auto n = server_->output().read(buffer);
      if (!n.ok() || *n == 0) return;
      number.append(buffer, *n);
    }
    number.resize(number.find('\n'));
    setenv("DISPLAY", (":" + number).c_str(), 1);
    available_ = true;
  }

  std::optional<platform::ChildProcess> server_;
  bool available_ = false;
};

// Asks again until the condition holds (at most about 3 s); the X server and other programs answer in their time.
template <typename F>
bool x_eventually(F condition, int tries = 300) {
  for (int i = 0; i < tries; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

struct XProbe {
  // Errors (asking after a window that is gone) are answers here, not the end of the program.
  XProbe() : display(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XProbe() {
    if (display) XCloseDisplay(display);
  }
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  std::optional<XWindowAttributes> attributes(Window window) {
    XWindowAttributes a;
    XSync(display, False);
    if (!XGetWindowAttributes(display, window, &a)) return std::nullopt;
    return a;
  }

  std::string title(Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                       XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data);
    std::string text(data ? reinterpret_cast<const char*>(data) : "", count);
    if (data) XFree(data);
    return text;
  }

  // The top-level windows with this title, whichever program made them.
  std::vector<Window> windows_titled(const std::string& wanted) {
    XSync(display, False);
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i)
      if (title(children[i]) == wanted) found.push_back(children[i]);
    if (children) XFree(children);
    return found;
  }

  // The window that holds this one, or 0.
  Window parent_of(Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
  }

  // The colour of one pixel of a window, as 0xRRGGBB on a 24-bit display.
  std::optional<unsigned long> pixel(Window window, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return value;
  }

  // What the window manager sends when the user clicks the close box.
  void close_box(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, 0, &event);
    XFlush(display);
  }

  // The window's pixels as red, green, blue bytes, row after row; empty when it cannot be read.
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // Different colours seen (up to a limit): a painted window has more than one.
    std::size_t colours(std::size_t limit = 64) const {
      std::vector<std::uint32_t> seen;
      for (std::size_t i = 0; i + 2 < rgb.size() && seen.size() < limit; i += 3) {
        const std::uint32_t c = rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
        bool known = false;
        for (auto s : seen) known = known || s == c;
        if (!known) seen.push_back(c);
      }
      return seen.size();
    }
    // Writes it as a binary PPM (P6) for a person to look at.
    void save_ppm(const std::filesystem::path& file) const {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream out(file, std::ios::binary);
      out << "P6\n" << width << " " << height << "\n255\n";
      out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
  };
  Picture picture(Window window) {
    Picture p;
    const auto a = attributes(window);
    if (!a) return p;
    XImage* image = XGetImage(display, window, 0, 0, a->width, a->height, AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = a->width;
    p.height = a->height;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        p.rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
        p.rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
        p.rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
      }
    XDestroyImage(image);
    return p;
  }

  Display* display;
};

}  // namespace kelvane::testing
