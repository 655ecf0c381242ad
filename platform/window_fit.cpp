#include "platform/window_fit.h"

#include <algorithm>

namespace platform {

WindowFit fit_window(int width, int height, int min_width, int min_height, ScreenArea work, FrameExtents frame) {
  WindowFit fit{width, height, min_width, min_height};
  if (work.width <= 0 || work.height <= 0) return fit;
  // Never below one pixel, however small the screen.
  fit.width = std::clamp(work.width - frame.left - frame.right, 1, width);
  fit.height = std::clamp(work.height - frame.top - frame.bottom, 1, height);
  fit.min_width = std::min(min_width, fit.width);
  fit.min_height = std::min(min_height, fit.height);
  if (fit.width < width || fit.height < height) {
    // In the middle of the work area, the frame included: at its edge on the side that had to shrink.
    fit.placed = true;
    fit.x = work.x + frame.left + std::max(work.width - frame.left - frame.right - fit.width, 0) / 2;
    fit.y = work.y + frame.top + std::max(work.height - frame.top - frame.bottom - fit.height, 0) / 2;
  }
  return fit;
}

}  // namespace platform
