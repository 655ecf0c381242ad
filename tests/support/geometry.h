#pragma once
// Drawn sizes and places are sums of floats that another compiler, machine or font rounds differently: tests compare
// them within this much of a point, never exactly.

namespace kelvane::testing {

inline constexpr float kDrawnTolerance = 0.01f;

}  // namespace kelvane::testing
