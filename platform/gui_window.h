#pragma once
// The main window: a GLFW window with an OpenGL context, drawn by Dear ImGui through its GLFW and OpenGL3 backends,
// and the input layer between GLFW and the toolkit. The layer keeps GLFW's key and character events in order,
// makes the frame's key presses (platform/key_input.h) and gives the toolkit only what no reader consumed. One
// window per process, used on the thread that opened it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/key_input.h"

namespace platform {

struct WindowSettings {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  // The application's class name (X11's WM_CLASS).
  std::string class_name;
  // A square RGBA icon, icon_size × icon_size pixels, rows top down; none when empty.
  int icon_size = 0;
  std::vector<std::uint8_t> icon_rgba;
  // Background behind the toolkit's drawing.
  std::uint8_t clear_rgb[3] = {0, 0, 0};
};

class GuiWindow {
 public:
  // Opens and shows the window and makes the toolkit's context with both backends; the context's fonts and style
  // are the caller's to set before the first frame. The size asked for shrinks to fit the primary monitor's work
  // area, frame and all (window_fit.h). The error is the window layer's own text.
  static common::Result<std::unique_ptr<GuiWindow>> open(const WindowSettings& settings);
  // Whether a window could open: the window system answers. The error is the one open() would give.
  static common::Status can_open();
  GuiWindow(const GuiWindow&) = delete;
  GuiWindow& operator=(const GuiWindow&) = delete;
  ~GuiWindow();

  // Returns when input has arrived or the time-out has passed.
  void wait(std::chrono::nanoseconds timeout);
  // Whether the window was asked to close (its close box, Alt+F4, the taskbar's close, or close()).
  bool closing() const;
  // Takes the events that have arrived, inside a frame that waits for something else (their input goes to the next
  // frame), and says whether the window was asked to close.
  bool poll_closing();
  // Asks the window to close, as its close box does.
  void close();
  // Forgets a request to close: the window stays open until it is asked again.
  void keep_open();

  // The key presses since the last call, in order, with the text focus and pointer state.
  FrameInput take_input();
  // Hands the toolkit the input of the last take_input that `input` does not mark consumed, in order, and starts
  // the toolkit's frame.
  void begin_frame(const FrameInput& input);
  // Renders the toolkit's frame and shows it.
  void end_frame();

  struct State;

 private:
  explicit GuiWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
