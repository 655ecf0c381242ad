#pragma once
// A window's first size on a screen that may be smaller than the size asked for.

namespace platform {

// A rectangle of the screen, in pixels.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the window manager's frame adds around the window's inner area.
struct FrameExtents {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct WindowFit {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  // Where the inner area goes when the window had to shrink: in the middle of the work area, so that none of it
  // is off the screen; otherwise the window manager places it.
  bool placed = false;
  int x = 0;
  int y = 0;
};

// The inner size asked for, made smaller where the window with its frame would not fit the work area (the screen
// without the desktop's panels), and the least size no larger than that. An empty work area (none known) changes
// nothing.
WindowFit fit_window(int width, int height, int min_width, int min_height, ScreenArea work, FrameExtents frame);

}  // namespace platform
