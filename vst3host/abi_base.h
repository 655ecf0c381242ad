#pragma once
// The VST 3 binary interface as a Linux host meets it: basic types, result codes, ids and FUnknown.
// Written from the interface's public description: methods are plain C++ virtual functions in table order (no
// virtual destructor, which would add entries), ids in the non-Windows byte order.

#include <cstddef>
#include <cstdint>

namespace vst3host::abi {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = char[16];

// Result codes of the non-Windows build.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte class or interface id.
struct Uid {
  char bytes[16];
};
static_assert(sizeof(Uid) == 16);

// An id written as four 32-bit words, each stored most significant byte first.
constexpr Uid make_uid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  Uid uid{};
  const std::uint32_t words[4] = {a, b, c, d};
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 4; ++k) uid.bytes[w * 4 + k] = static_cast<char>((words[w] >> (24 - 8 * k)) & 0xFF);
  return uid;
}

class FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
  virtual tresult queryInterface(const char* iid, void** obj) = 0;
  virtual std::uint32_t addRef() = 0;
  virtual std::uint32_t release() = 0;
};

}  // namespace vst3host::abi
