#pragma once
// Ties this process's life to its parent's.

namespace platform {

// This process is killed when its parent ends (right away when the parent has already gone).
void end_with_parent();

}  // namespace platform
