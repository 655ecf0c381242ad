#pragma once
// Device sample formats and the conversion of one output sample into them.

#include <cmath>
#include <cstdint>

namespace engine::audio {

enum class SampleFormat { I16, I32, F32, F64 };

// Brings a sample into −1..1 for the device; not-a-number becomes 0. Returns whether it had to (clipped).
inline bool clamp_sample(float& x) {
  if (std::isnan(x)) {
    x = 0.0f;
    return true;
  }
  if (x > 1.0f) {
    x = 1.0f;
    return true;
  }
  if (x < -1.0f) {
    x = -1.0f;
    return true;
  }
  return false;
}

// A sample within −1..1 in the device format.
template <typename Sample>
Sample to_device(float x);

template <>
inline double to_device<double>(float x) {
  return static_cast<double>(x);
}
template <>
inline float to_device<float>(float x) {
  return x;
}
template <>
inline std::int32_t to_device<std::int32_t>(float x) {
  const double y = static_cast<double>(x) * 2147483648.0;
  if (std::isnan(y)) return 0;
  if (y > 2147483520.0) return 2147483647;
  return static_cast<std::int32_t>(y);
}
template <>
inline std::int16_t to_device<std::int16_t>(float x) {
  const float y = x * 32768.0f;
  if (std::isnan(y)) return 0;
  if (y >= 32767.0f) return 32767;
  if (y <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(y);
}

}  // namespace engine::audio
