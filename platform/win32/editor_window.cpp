// Plug-in editor windows: plain top-level windows of a fixed size that hide themselves when the user closes them.

#include "platform/editor_window.h"

#include <windows.h>

#include <set>
#include <string>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

constexpr const wchar_t* kClassName = L"KelvaneEditorWindow";
// There is no sizing border and no maximize box, so the user cannot change the size. outer_size
// and make_window both use this style; if they differed, the client area would come out the wrong
// size.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The editor windows of this process (main thread only).
std::set<HWND>& windows() {
  static std::set<HWND> all;
  return all;
}

// Closing only hides the window; the host notices and destroys it.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // DefWindowProcW would answer WM_CLOSE by destroying the window, and the Win32EditorWindow
    // that owns it would be left with a dead handle.
    ShowWindow(window, SW_HIDE);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The static runs the registration once and keeps its outcome, so a failure is remembered and each
// later make_window fails too. A class that already exists counts as registered.
bool register_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// The outer size of a window whose client area is the size, at least the minimum.
SIZE outer_size(WindowSize size) {
  const auto fixed = at_least_minimum(size);
  RECT rect{0, 0, static_cast<LONG>(fixed.width), static_cast<LONG>(fixed.height)};
  // The rectangle grows outwards from the client area, so left and top go negative. With a left of
  // -3 and a right of 803, an 800-wide client area needs an outer width of 806.
  AdjustWindowRectEx(&rect, kStyle, FALSE, 0);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void resize(HWND window, WindowSize size) {
  const SIZE outer = outer_size(size);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class Win32EditorWindow final : public EditorWindow {
 public:
  explicit Win32EditorWindow(HWND window) : window_(window) { windows().insert(window_); }
  ~Win32EditorWindow() override {
    // The handle leaves the set before the window goes, so set_client_size ignores it from then
    // on.
    windows().erase(window_);
    DestroyWindow(window_);
  }

  WindowHandle handle() const override { return reinterpret_cast<WindowHandle>(window_); }

  void show() override {
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
  }

  // Pending messages are dispatched first, so a close click still in the queue hides the window
  // before the answer is read. The call can therefore run window procedures.
  bool visible() const override {
    pump_messages();
    return IsWindowVisible(window_) != FALSE;
  }

  void set_client_size(WindowSize size) override { resize(window_, size); }

 private:
  HWND window_;
};

common::Result<std::unique_ptr<EditorWindow>> make_window(const std::string& title, WindowSize size) {
  if (!register_class()) return common::Error("не удалось создать окно редактора");
  const SIZE outer = outer_size(size);
  const std::wstring wide_title = win32::wide(title);
  // Without WS_VISIBLE in the style the window starts hidden until show() is called.
  HWND window = CreateWindowExW(0, kClassName, wide_title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx,
                                outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return common::Error("не удалось создать окно редактора");
  return std::unique_ptr<EditorWindow>(std::make_unique<Win32EditorWindow>(window));
}

}  // namespace

EditorWindowMaker editor_windows() { return make_window; }

void set_client_size(WindowHandle window, WindowSize size) {
  const HWND handle = reinterpret_cast<HWND>(window);
  // The handle is only looked up in the set, so one that was destroyed or made elsewhere changes
  // nothing.
  if (windows().contains(handle)) resize(handle, size);
}

void pump_messages() {
  MSG message;
  // A null window takes the messages of all windows of the calling thread. The loop ends once the
  // queue is empty and never waits.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace platform
