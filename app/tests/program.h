#pragma once
// Runs the built kelvane program and collects what it printed.

#include <string>
#include <vector>

namespace kelvane::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs build/app/kelvane with the arguments, standard input empty.
ProgramRun run_kelvane(const std::vector<std::string>& args);

}  // namespace kelvane::testing
