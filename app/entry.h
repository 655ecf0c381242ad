#pragma once
// The program's entry: one command per process, chosen by the first argument.

#include <span>
#include <string>

#include "common/result.h"

namespace kelvane {

// Runs the command named by argv[1] and returns the process exit code (0 or 1). With KELVANE_DRY_RUN=1 in the
// environment it only checks the command line, as check() does, and ends as the command would have on that error:
// the scripts ask it before they start a JACK server for the command.
int main(int argc, char** argv);

// Runs one command: args[0] is the command word, the rest its arguments. No argument opens the main window.
common::Status dispatch(std::span<const std::string> args);

// What a command checks before it starts (its options; the display, for the main window), without starting it.
common::Status check(std::span<const std::string> args);

}  // namespace kelvane
