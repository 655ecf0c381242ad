/*
 * Drives and watches other programs' windows over one Xlib connection, which open() makes and the
 * destructor closes. Pointer and key input goes out as XTest events, which the server delivers by
 * pointer position and keyboard focus: a window argument to the pointer methods only gives the
 * origin of the coordinates, and key() and type() reach whatever has the focus, so focus() comes
 * before them. Programs handle all this in their own time, so the methods pause between events,
 * and a caller has to poll for the result.
 */
#include "tests/support/x_display.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <stb_image_write.h>

// Last: Xlib's macros would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

Display* dpy(void* display) { return static_cast<Display*>(display); }

// WM_CLASS holds an instance name and a class name. Only the class is returned, but Xlib allocates
// both strings, so both are freed. A window without the property gives an empty string.
std::string class_of(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return {};
  std::string name = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

// A viewable window of that class at or below `window`, depth first.
std::optional<Window> find_class(Display* display, Window window, const std::string& class_name) {
  XWindowAttributes attributes;
  // IsViewable means that the window and all its ancestors are mapped, so a match that is still
  // hidden does not count.
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
      class_of(display, window) == class_name) {
    return window;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  // XQueryTree lists children from the bottom of the stack to the top, so among matching siblings
  // the lowest one wins.
  for (unsigned i = 0; i < count && !found; ++i) found = find_class(display, children[i], class_name);
  if (children) XFree(children);
  return found;
}

// Xlib's default handler ends the program on an error such as BadWindow. With this one the failing
// call just returns zero or null, which the callers test. The handler is set for the whole
// process, not for one connection.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The point must lie inside the image, as nothing is checked here. With a width of 4, pixel (1, 2)
// starts at byte (2 * 4 + 1) * 3 = 27.
Image::Pixel Image::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Stops once `limit` colours are found, so a result equal to `limit` means "at least that many".
// The limit also keeps the linear search through `seen` short. An empty image gives 0.
std::size_t Image::colours(std::size_t limit) const {
  std::vector<std::uint32_t> seen;
  for (std::size_t i = 0; i + 2 < rgb.size() && seen.size() < limit; i += 3) {
    const std::uint32_t c = rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  return seen.size();
}

bool Image::save_png(const std::filesystem::path& path) const {
  // The last argument is the length of a row in bytes; rows are packed without padding.
  return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

std::unique_ptr<XDisplay> XDisplay::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  // A busy X server now and then refuses a connection right after another one closed: a few tries.
  Display* display = XOpenDisplay(nullptr);
  // Up to 19 more tries, 250 ms apart, make about 4.75 s of waiting before giving up.
  for (int tries = 1; !display && tries < 20; ++tries) {
    std::this_thread::sleep_for(250ms);
    display = XOpenDisplay(nullptr);
  }
  if (!display) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  // Without XTest no input could be sent. No XDisplay owns the connection yet, so it is closed by
  // hand.
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  // Windows of the program under test come and go; a query about one that went is no failure here.
  XSetErrorHandler(ignore_errors);
  // The constructor is private, out of reach of std::make_unique.
  return std::unique_ptr<XDisplay>(new XDisplay(display));
}

XDisplay::~XDisplay() { XCloseDisplay(dpy(display_)); }

std::optional<XDisplay::WindowId> XDisplay::wait_for_window(const std::string& class_name,
                                                            std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    XSync(dpy(display_), False);
    if (auto found = find_class(dpy(display_), DefaultRootWindow(dpy(display_)), class_name)) return *found;
    // Checked after the search, so even a limit of zero looks once.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

bool XDisplay::exists(WindowId window) {
  XWindowAttributes attributes;
  XSync(dpy(display_), False);
  return XGetWindowAttributes(dpy(display_), window, &attributes) != 0;
}

bool XDisplay::viewable(WindowId window) {
  XWindowAttributes attributes;
  XSync(dpy(display_), False);
  return XGetWindowAttributes(dpy(display_), window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::string XDisplay::title(WindowId window) {
  Display* d = dpy(display_);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in units of 32 bits, so 1024 reads up to 4096 bytes of title.
  XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                     XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data);
  std::string text(data ? reinterpret_cast<const char*>(data) : "", data ? count : 0);
  if (data) XFree(data);
  return text;
}

std::vector<XDisplay::WindowId> XDisplay::windows_titled(const std::string& wanted) {
  Display* d = dpy(display_);
  XSync(d, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<WindowId> found;
  // Only direct children of the root are compared. Under a window manager that reparents windows,
  // these are its frames.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i)
    if (title(children[i]) == wanted) found.push_back(children[i]);
  if (children) XFree(children);
  return found;
}

// A top-level window gives the root's id; 0 is left for the root itself and for a window that is
// gone.
XDisplay::WindowId XDisplay::parent_of(WindowId window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XSync(dpy(display_), False);
  if (!XQueryTree(dpy(display_), window, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent;
}

std::optional<XDisplay::Geometry> XDisplay::geometry(WindowId window) {
  XWindowAttributes attributes;
  XSync(dpy(display_), False);
  if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, so the window's own corner is
  // translated to the root instead. A window at (10, 30) in a frame at (100, 50) gives (110, 80).
  XTranslateCoordinates(dpy(display_), window, attributes.root, 0, 0, &x, &y, &child);
  return Geometry{x, y, attributes.width, attributes.height};
}

void XDisplay::focus(WindowId window) {
  auto at = geometry(window);
  if (!at) return;
  // Screen -1 stands for the screen the pointer is on already.
  XTestFakeMotionEvent(dpy(display_), -1, at->x + at->width / 2, at->y + at->height / 2, CurrentTime);
  XRaiseWindow(dpy(display_), window);
  XSetInputFocus(dpy(display_), window, RevertToParent, CurrentTime);
  XSync(dpy(display_), False);
}

void XDisplay::move(WindowId window, int x, int y) {
  // Read anew for each move, so the point stays right after the window has moved. If the window is
  // gone, the pointer stays where it is.
  auto at = geometry(window);
  if (!at) return;
  XTestFakeMotionEvent(dpy(display_), -1, at->x + x, at->y + y, CurrentTime);
  XSync(dpy(display_), False);
}

void XDisplay::click(WindowId window, int x, int y, bool ctrl) {
  Display* d = dpy(display_);
  const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  // Ctrl is held well before and after the click: a program that reads the modifiers once per frame sees it with
  // the click even when a busy machine delays that frame.
  if (ctrl) {
    XTestFakeKeyEvent(d, control, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(100ms);
  }
  // press() takes at least 150 ms, so with the waits around it Ctrl is down for 550 ms or more.
  press(window, x, y);
  release();
  if (ctrl) {
    std::this_thread::sleep_for(300ms);
    XTestFakeKeyEvent(d, control, False, CurrentTime);
    XSync(d, False);
  }
}

void XDisplay::press(WindowId window, int x, int y) {
  move(window, x, y);
  // The program sees the pointer arrive before the button goes down, as with a real mouse.
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(dpy(display_), 1, True, CurrentTime);
  XSync(dpy(display_), False);
  // Keeps the button down for a while even when release() follows at once.
  std::this_thread::sleep_for(50ms);
}

void XDisplay::wheel(WindowId window, int x, int y, int notches) {
  move(window, x, y);
  std::this_thread::sleep_for(100ms);
  // X reports the wheel as button clicks, 4 for up and 5 for down: -3 notches click button 4 three
  // times, and 0 only moves the pointer.
  const unsigned button = notches > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(notches); ++i) {
    XTestFakeButtonEvent(dpy(display_), button, True, CurrentTime);
    XTestFakeButtonEvent(dpy(display_), button, False, CurrentTime);
    XSync(dpy(display_), False);
    std::this_thread::sleep_for(50ms);
  }
}

// Takes no position: a drag is press(), then move(), and ends wherever the pointer is now.
void XDisplay::release() {
  XTestFakeButtonEvent(dpy(display_), 1, False, CurrentTime);
  XSync(dpy(display_), False);
}

void XDisplay::key(const std::string& keysym, bool ctrl) {
  Display* d = dpy(display_);
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  // Ctrl goes down before the key and up after it, so both key events carry the modifier. Shift is
  // not pressed here: on a usual layout "A" presses the same key as "a".
  if (ctrl) XTestFakeKeyEvent(d, control, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(30ms);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (ctrl) XTestFakeKeyEvent(d, control, False, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(30ms);
}

void XDisplay::type(const std::string& text) {
  Display* d = dpy(display_);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const char c : text) {
    const KeySym symbol = static_cast<KeySym>(static_cast<unsigned char>(c));  // Latin-1 key symbols are their codes
    const KeyCode code = XKeysymToKeycode(d, symbol);
    // A character that no key of the current layout produces is skipped.
    if (code == 0) continue;
    // Level 0 is what the key gives without Shift. For 'A' the key gives 'a' there, so Shift is
    // held; for 'a' it matches and Shift stays up.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != symbol;
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(10ms);
  }
}

// Asks rather than forces: the program decides what to do with the message. XFlush only sends it,
// so the window may well exist on return.
void XDisplay::close_box(WindowId window) {
  Display* d = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
}

std::optional<Image> XDisplay::screenshot(WindowId window) {
  Display* d = dpy(display_);
  XWindowAttributes attributes;
  XSync(d, False);
  if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
  // The server refuses this for a window that is not viewable or lies partly off the screen, which
  // ends as nullopt.
  XImage* shot = XGetImage(d, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!shot) return std::nullopt;
  Image image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      // The shifts expect 8 bits per colour with red on top: pixel 0x112233 gives the bytes 0x11,
      // 0x22, 0x33.
      out[0] = static_cast<std::uint8_t>((pixel & shot->red_mask) >> 16);
      out[1] = static_cast<std::uint8_t>((pixel & shot->green_mask) >> 8);
      out[2] = static_cast<std::uint8_t>(pixel & shot->blue_mask);
    }
  }
  // Frees the pixel data along with the XImage.
  XDestroyImage(shot);
  return image;
}

}  // namespace kelvane::testing
