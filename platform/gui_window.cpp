/*
 * Opens one GLFW window with Dear ImGui on it and divides the keyboard between the program's
 * readers and the toolkit. GLFW's callbacks append events to State::pending, take_input moves them
 * to taken and lists the named presses, the caller marks some consumed, and begin_frame replays
 * the rest into ImGui before end_frame draws. A frame therefore needs these three calls in that
 * order. The callbacks reach State through the window's user pointer, so State must live as long
 * as the window.
 */
#include "platform/gui_window.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "platform/window_fit.h"

namespace platform {

namespace {

// One key event of GLFW with the characters it typed.
struct KeyEvent {
  int key = GLFW_KEY_UNKNOWN;
  int scancode = 0;
  int action = GLFW_PRESS;
  int mods = 0;
  std::vector<unsigned> chars;
  // Index of its press in the frame's record; -1 for releases, repeats and keys without a name.
  int press = -1;
};

// The last error GLFW reported, for the window that does not open.
std::string& last_error() {
  static std::string text;
  return text;
}

// GLFW owns the description only for the length of the callback, so the text is copied; null
// becomes empty, as a std::string cannot be assigned from null.
void on_error(int, const char* description) { last_error() = description ? description : ""; }

Modifiers modifiers_of(int mods) {
  return Modifiers{(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_ALT) != 0,
                   (mods & GLFW_MOD_SUPER) != 0};
}

}  // namespace

struct GuiWindow::State {
  GLFWwindow* window = nullptr;
  float clear[3] = {0, 0, 0};
  // Events since the last take, then the events of the taken frame.
  std::vector<KeyEvent> pending;
  std::vector<KeyEvent> taken;
  // Characters typed with no key event before them (input methods).
  std::vector<unsigned> loose_chars;
  std::vector<unsigned> taken_loose_chars;
  // Keys whose press a reader consumed: their repeats and characters stay away from the toolkit until released.
  std::set<int> held_consumed;
  // Releases of keys pressed in the same frame, handed over one frame later so that the toolkit sees the press.
  std::vector<KeyEvent> deferred;

  static State& of(GLFWwindow* window) { return *static_cast<State*>(glfwGetWindowUserPointer(window)); }

  static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    // The press index stays -1 here; take_input numbers the presses once the frame's events are
    // complete.
    State::of(window).pending.push_back(KeyEvent{key, scancode, action, mods, {}, -1});
  }

  // GLFW calls this right after the key event that typed the character.
  static void on_char(GLFWwindow* window, unsigned c) {
    auto& state = State::of(window);
    // A character joins the newest press or repeat, so withholding that event withholds its text
    // as well. After a release, or with nothing pending, it has no key to belong to and is kept
    // apart.
    if (!state.pending.empty() && state.pending.back().action != GLFW_RELEASE) {
      state.pending.back().chars.push_back(c);
    } else {
      state.loose_chars.push_back(c);
    }
  }

  void give_key(const KeyEvent& event) {
    ImGui_ImplGlfw_KeyCallback(window, event.key, event.scancode, event.action, event.mods);
  }
  void give_chars(const std::vector<unsigned>& chars) {
    for (unsigned c : chars) ImGui::GetIO().AddInputCharacter(c);
  }
};

namespace {

// Starts GLFW (which opens the display); the caller ends it with glfwTerminate.
common::Status start_glfw() {
  // Set before glfwInit so that a failed start leaves its text in last_error; clearing that first
  // keeps an earlier attempt's error out of this one.
  glfwSetErrorCallback(on_error);
  last_error().clear();
  if (!glfwInit()) return common::Error(last_error().empty() ? "GLFW не запустился" : last_error());
  return common::ok();
}

}  // namespace

// Starts GLFW and ends it again. Not to be called while a GuiWindow is open: glfwTerminate ends
// GLFW for the whole process and destroys its windows.
common::Status GuiWindow::can_open() {
  KV_TRY(start_glfw());
  glfwTerminate();
  return common::ok();
}

common::Result<std::unique_ptr<GuiWindow>> GuiWindow::open(const WindowSettings& settings) {
  KV_TRY(start_glfw());
  // Shown once its size fits the screen.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, settings.class_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, settings.class_name.c_str());
  GLFWwindow* window = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), nullptr, nullptr);
  if (!window) {
    // Built before glfwTerminate, which may report an error of its own over this one.
    common::Error error(last_error().empty() ? "окно GLFW не создано" : last_error());
    glfwTerminate();
    return error;
  }
  FrameExtents frame;
  glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
  ScreenArea work;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
    glfwGetMonitorWorkarea(monitor, &work.x, &work.y, &work.width, &work.height);
  const WindowFit fit =
      fit_window(settings.width, settings.height, settings.min_width, settings.min_height, work, frame);
  if (fit.placed) {
    glfwSetWindowSize(window, fit.width, fit.height);
    glfwSetWindowPos(window, fit.x, fit.y);
  }
  // The lower limits are the fitted ones, not those of the settings; upwards the size is free.
  glfwSetWindowSizeLimits(window, fit.min_width, fit.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwShowWindow(window);
  // GLFW reads width × height × 4 bytes through a bare pointer, so the length must match exactly:
  // an icon_size of 32 needs 4096 bytes. On a mismatch the window keeps its default icon.
  if (settings.icon_size > 0 &&
      settings.icon_rgba.size() == static_cast<std::size_t>(settings.icon_size * settings.icon_size * 4)) {
    GLFWimage icon{settings.icon_size, settings.icon_size, const_cast<unsigned char*>(settings.icon_rgba.data())};
    glfwSetWindowIcon(window, 1, &icon);
  }
  // The OpenGL backend below works on the current context, so this must come before its init. The
  // swap interval of 1 makes buffer swaps wait for the screen's refresh.
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  auto state = std::make_unique<State>();
  state->window = window;
  // Bytes become OpenGL's 0 to 1 range: 255 gives 1.0, 51 gives 0.2.
  for (int i = 0; i < 3; ++i) state->clear[i] = settings.clear_rgb[i] / 255.0f;
  // Set before the callbacks are installed, since they dereference it. The State stays at its heap
  // address when the unique_ptr moves into the GuiWindow.
  glfwSetWindowUserPointer(window, state.get());

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Our callbacks take the keyboard; the pointer goes straight to the backend.
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  ImGui_ImplOpenGL3_Init(nullptr);
  glfwSetKeyCallback(window, State::on_key);
  glfwSetCharCallback(window, State::on_char);
  glfwSetMouseButtonCallback(window, ImGui_ImplGlfw_MouseButtonCallback);
  glfwSetScrollCallback(window, ImGui_ImplGlfw_ScrollCallback);
  glfwSetWindowFocusCallback(window, ImGui_ImplGlfw_WindowFocusCallback);
  glfwSetCursorEnterCallback(window, ImGui_ImplGlfw_CursorEnterCallback);
  return std::unique_ptr<GuiWindow>(new GuiWindow(std::move(state)));
}

GuiWindow::GuiWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The backends go before the ImGui context that holds their data, and the window with its OpenGL
// context goes after them. state_ is freed after this body, so it outlives the window that points
// to it.
GuiWindow::~GuiWindow() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(state_->window);
  glfwTerminate();
}

void GuiWindow::wait(std::chrono::nanoseconds timeout) {
  // GLFW takes seconds as a double, 16 ms being 0.016; the time-out must not be negative.
  glfwWaitEventsTimeout(std::chrono::duration<double>(timeout).count());
}

bool GuiWindow::closing() const { return glfwWindowShouldClose(state_->window) != 0; }

bool GuiWindow::poll_closing() {
  glfwPollEvents();
  return closing();
}

void GuiWindow::close() { glfwSetWindowShouldClose(state_->window, GLFW_TRUE); }

void GuiWindow::keep_open() { glfwSetWindowShouldClose(state_->window, GLFW_FALSE); }

// Numbers each named press with its place in input.presses, which is how begin_frame finds the
// reader's verdict on it. A second call before begin_frame replaces the events taken by the first.
FrameInput GuiWindow::take_input() {
  auto& s = *state_;
  FrameInput input;
  for (auto& event : s.pending) {
    if (event.action == GLFW_PRESS && is_named_key(event.key)) {
      event.press = static_cast<int>(input.presses.size());
      input.presses.push_back(KeyPress{static_cast<Key>(event.key), modifiers_of(event.mods)});
    }
  }
  s.taken = std::move(s.pending);
  s.pending.clear();
  s.taken_loose_chars = std::move(s.loose_chars);
  s.loose_chars.clear();
  // As ImGui left it at its last frame, so it does not yet reflect the events taken here.
  input.text_focus = ImGui::GetIO().WantTextInput;
  for (int button = GLFW_MOUSE_BUTTON_1; button <= GLFW_MOUSE_BUTTON_LAST; ++button) {
    if (glfwGetMouseButton(s.window, button) == GLFW_PRESS) input.pointer_held = true;
  }
  return input;
}

void GuiWindow::begin_frame(const FrameInput& input) {
  auto& s = *state_;
  // Older releases go first, so that a new press of the same key in this frame comes after them.
  for (const auto& release : s.deferred) s.give_key(release);
  s.deferred.clear();
  std::set<int> pressed_now;
  for (const auto& event : s.taken) {
    // Events without an index, or with one beyond the caller's list, count as not consumed.
    const bool consumed = event.press >= 0 && static_cast<std::size_t>(event.press) < input.presses.size() &&
                          input.presses[event.press].consumed;
    if (event.action == GLFW_PRESS) {
      if (consumed) {
        // From here the key's repeats and its release are withheld too, also in later frames; the
        // continue skips the press's characters.
        s.held_consumed.insert(event.key);
        continue;
      }
      // A press that is passed on ends any earlier withholding of its key, even if no release was
      // seen.
      s.held_consumed.erase(event.key);
      pressed_now.insert(event.key);
    } else if (event.action == GLFW_REPEAT) {
      if (s.held_consumed.count(event.key)) continue;
    } else {
      // erase returns 1 for a withheld key, so this release is dropped and the key is free again.
      if (s.held_consumed.erase(event.key)) continue;
      // A quick tap, pressed and released within one frame, gives its press now and its release at
      // the next begin_frame.
      if (pressed_now.count(event.key)) {
        s.deferred.push_back(event);
        continue;
      }
    }
    s.give_key(event);
    s.give_chars(event.chars);
  }
  // Loose characters follow all key events of the frame, whatever their order of arrival.
  s.give_chars(s.taken_loose_chars);
  s.taken.clear();
  s.taken_loose_chars.clear();

  // Both backends prepare their part before ImGui::NewFrame, which works through the input queued
  // above.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
}

void GuiWindow::end_frame() {
  ImGui::Render();
  int width = 0, height = 0;
  // The viewport is in pixels, which can differ from the window's size on scaled displays.
  glfwGetFramebufferSize(state_->window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(state_->clear[0], state_->clear[1], state_->clear[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(state_->window);
}

}  // namespace platform
