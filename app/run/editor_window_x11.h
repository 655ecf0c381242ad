#pragma once
// Plug-in editor windows on the X server that DISPLAY names: plain top-level windows of a fixed size that
// hide themselves when the user closes them.

#include "app/run/editor_window.h"

namespace kelvane::run {

// Makes editor windows; they share one connection to the X server, opened with the first window.
EditorWindowMaker x11_editor_windows();

// Handles the events waiting for editor windows (a close request hides its window). Main thread only.
void pump_editor_windows();

}  // namespace kelvane::run
