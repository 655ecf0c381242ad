#pragma once
// Where the running program lives.

#include <filesystem>

namespace platform {

// The running executable's full path; empty when the system does not tell.
std::filesystem::path executable_path();

}  // namespace platform
