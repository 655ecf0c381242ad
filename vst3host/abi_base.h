#pragma once
// The VST 3 binary interface: basic types, result codes, ids and FUnknown.
// Written from the interface's public description: methods are plain C++ virtual functions in table order (no
// virtual destructor, which would add entries). On Windows the interface is COM's: ids are laid out as GUIDs and
// result codes are HRESULTs; elsewhere ids are in plain byte order and result codes small numbers.

#include <cstddef>
#include <cstdint>

namespace vst3host::abi {

using tresult = std::int32_t;
using TBool = std::uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = char[16];

inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
#ifdef _WIN32
// COM's: E_NOINTERFACE, E_INVALIDARG, E_NOTIMPL, E_FAIL, E_UNEXPECTED, E_OUTOFMEMORY.
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte class or interface id.
struct Uid {
  char bytes[16];
};
static_assert(sizeof(Uid) == 16);

// The same id between plain byte order and a GUID's layout, whose first word and the two halves of its second are
// stored least significant byte first. Its own inverse.
constexpr Uid guid_layout(Uid uid) {
  auto reverse = [&uid](int first, int last) {
    for (; first < last; ++first, --last) {
      const char kept = uid.bytes[first];
      uid.bytes[first] = uid.bytes[last];
      uid.bytes[last] = kept;
    }
  };
  reverse(0, 3);
  reverse(4, 5);
  reverse(6, 7);
  return uid;
}

// An id written as four 32-bit words: stored most significant byte first, and on Windows laid out as a GUID.
constexpr Uid make_uid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  Uid uid{};
  const std::uint32_t words[4] = {a, b, c, d};
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 4; ++k) uid.bytes[w * 4 + k] = static_cast<char>((words[w] >> (24 - 8 * k)) & 0xFF);
#ifdef _WIN32
  uid = guid_layout(uid);
#endif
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
