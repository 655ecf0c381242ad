#pragma once
// Where the running program lives, and where other programs are.

#include <filesystem>
#include <optional>

namespace platform {

// The running executable's full path; empty when the system does not tell.
std::filesystem::path executable_path();

// The program a name stands for: a name with a slash as it is, when that is an executable file; else the first
// executable file of that name in the folders of PATH. None when there is no such file.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& name);

}  // namespace platform
