#pragma once
// The console's standard streams: reading typed input, and whether output goes to a terminal.

#include <cstddef>
#include <span>

#include "common/result.h"

namespace platform {

// The descriptor of standard input.
inline constexpr int kStandardInput = 0;

// Up to buffer.size() bytes from a descriptor (standard input, a pipe); 0 at its end. Waits for input; an
// interrupted wait is retried.
common::Result<std::size_t> read_some(int fd, std::span<char> buffer);

// Whether standard output is a terminal.
bool stdout_is_terminal();

// For a program its parent speaks to through standard input and output: the streams carry bytes as they are (no
// line-end translation), and neither the console's Ctrl+C or hang-up nor a write to a reader that has gone ends it.
void serve_parent_over_standard_streams();

}  // namespace platform
