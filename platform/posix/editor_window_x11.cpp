// Plug-in editor windows on the X server that DISPLAY names: plain top-level windows of a fixed size that
// hide themselves when the user closes them.

#include "platform/editor_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <string>

namespace platform {
namespace {

// X errors (a plug-in's window already gone, say) must not end the program, as Xlib's default handler would.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class Connection {
 public:
  // The connection, opened on first use; null without a display.
  static Connection* get() {
    static Connection* connection = open();
    opened() = true;
    return connection;
  }
  // Whether get() was ever called.
  static bool& opened() {
    static bool flag = false;
    return flag;
  }

  Display* display() const { return display_; }
  Atom protocols() const { return protocols_; }
  Atom delete_window() const { return delete_window_; }
  Atom net_wm_name() const { return net_wm_name_; }
  Atom utf8() const { return utf8_; }

  void watch(Window window, bool* visible) { windows_[window] = visible; }
  void forget(Window window) { windows_.erase(window); }
  bool owns(Window window) const { return windows_.contains(window); }

  // A close request from the window manager hides its window.
  void pump() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage || static_cast<Atom>(event.xclient.data.l[0]) != delete_window_) continue;
      const auto found = windows_.find(event.xclient.window);
      if (found == windows_.end()) continue;
      XUnmapWindow(display_, found->first);
      *found->second = false;
    }
    XFlush(display_);
  }

 private:
  explicit Connection(Display* display)
      : display_(display),
        protocols_(XInternAtom(display, "WM_PROTOCOLS", False)),
        delete_window_(XInternAtom(display, "WM_DELETE_WINDOW", False)),
        net_wm_name_(XInternAtom(display, "_NET_WM_NAME", False)),
        utf8_(XInternAtom(display, "UTF8_STRING", False)) {}

  static Connection* open() {
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    XSetErrorHandler(ignore_x_error);
    return new Connection(display);  // lives as long as the process
  }

  Display* display_;
  Atom protocols_, delete_window_, net_wm_name_, utf8_;
  std::map<Window, bool*> windows_;
};

// A window whose size the user cannot change.
void fix_size(Display* display, Window window, WindowSize size) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = static_cast<int>(size.width);
  hints->min_height = hints->max_height = static_cast<int>(size.height);
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
}

// Gives the window a fixed client area of the size, at least the minimum.
void resize(Display* display, Window window, WindowSize size) {
  const auto fixed = at_least_minimum(size);
  fix_size(display, window, fixed);
  XResizeWindow(display, window, fixed.width, fixed.height);
  XFlush(display);
}

class X11EditorWindow final : public EditorWindow {
 public:
  X11EditorWindow(Connection& connection, Window window) : connection_(connection), window_(window) {
    connection_.watch(window_, &visible_);
  }
  ~X11EditorWindow() override {
    connection_.forget(window_);
    XDestroyWindow(connection_.display(), window_);
    XFlush(connection_.display());
  }

  WindowHandle handle() const override { return window_; }

  void show() override {
    XMapRaised(connection_.display(), window_);
    XFlush(connection_.display());
    visible_ = true;
  }

  bool visible() const override {
    connection_.pump();
    return visible_;
  }

  void set_client_size(WindowSize size) override { resize(connection_.display(), window_, size); }

 private:
  Connection& connection_;
  Window window_;
  bool visible_ = false;
};

common::Result<std::unique_ptr<EditorWindow>> make_window(const std::string& title, WindowSize size) {
  Connection* connection = Connection::get();
  if (!connection) return common::Error("нет связи с дисплеем X11 (переменная DISPLAY)");
  Display* display = connection->display();
  const auto fixed = at_least_minimum(size);
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, fixed.width, fixed.height, 0,
                                            BlackPixel(display, screen), BlackPixel(display, screen));
  if (window == 0) return common::Error("не удалось создать окно редактора");
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, connection->net_wm_name(), connection->utf8(), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  Atom protocols[] = {connection->delete_window()};
  XSetWMProtocols(display, window, protocols, 1);
  fix_size(display, window, fixed);
  // The plug-in embeds into the window through its own connection: the window must exist on the server.
  XSync(display, False);
  return std::unique_ptr<EditorWindow>(std::make_unique<X11EditorWindow>(*connection, window));
}

}  // namespace

EditorWindowMaker editor_windows() { return make_window; }

void set_client_size(WindowHandle window, WindowSize size) {
  if (!Connection::opened()) return;
  Connection* connection = Connection::get();
  if (connection && connection->owns(static_cast<Window>(window))) resize(connection->display(), window, size);
}

void pump_messages() {
  if (!Connection::opened()) return;
  if (Connection* connection = Connection::get()) connection->pump();
}

}  // namespace platform
