#pragma once
// The GL driver of a test program that opens windows stays loaded until the program ends.

namespace kelvane::testing {

// Mesa loads its driver (a "*_dri.so") with the first GL context and unloads it when the display connection closes.
// Memory the driver keeps for good is then reported by LeakSanitizer at exit as from "<unknown module>", which no
// suppression can name: kept loaded, its allocations keep their module's name. Call it while a window is open.
void keep_gl_driver_loaded();

}  // namespace kelvane::testing
