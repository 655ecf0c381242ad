/*
 * Skips argv[0], the program's own name; argc 0 gives none.
 */
#include "platform/arguments.h"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return {argv + 1, argv + argc};
}

}  // namespace platform
