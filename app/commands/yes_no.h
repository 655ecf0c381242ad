#pragma once
// A yes or a no in the commands' reports.

namespace kelvane {

inline const char* yes_no(bool flag) { return flag ? "да" : "нет"; }

}  // namespace kelvane
