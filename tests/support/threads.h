#pragma once
// The names of this process's threads, as the system keeps them.

#include <set>
#include <string>

namespace kelvane::testing {

std::set<std::string> thread_names();

}  // namespace kelvane::testing
