#pragma once
// The bridge protocol between kelvane and ostrel: request and reply lines, and the layout of the shared section
// that carries one audio block each way.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace vst2host::bridge {

// Requests, one compact JSON object per line, tagged by "cmd".
struct Load {
  std::string path;
  double sample_rate = 0.0;
  std::string channel;         // base name of the shared objects
  std::uint32_t max_block = 0;  // 0: 1024
};
struct GetState {};
struct SetState {
  std::string data;  // Base64
};
struct OpenEditor {
  std::string title;
};
struct CloseEditor {};
struct Quit {};

using Request = std::variant<Load, GetState, SetState, OpenEditor, CloseEditor, Quit>;

// The request as one line of compact JSON, "cmd" first, with its line feed.
std::string request_line(const Request& request);

// Decodes one request line strictly: the message names what was wrong and where (" at line {} column {}").
common::Result<Request> decode_request(std::string_view line);

// The answer to every request line; every field is always written.
struct Reply {
  bool ok = false;
  std::string error;
  std::string name;
  std::string vendor;
  bool is_synth = false;
  std::uint32_t outputs = 0;
  std::uint32_t inputs = 0;
  bool has_editor = false;
  std::vector<std::string> bus_names;
  std::string data;
  bool operator==(const Reply&) const = default;
};

// The marker before a reply: SOH and "KLB:".
inline constexpr std::string_view kReplyMarker = "\x01KLB:";

// The reply line: LF, the marker, compact JSON, LF. The leading LF starts a fresh line after output of the
// plug-in's own that lacks its line end.
std::string reply_line(const Reply& reply);

// The reply text of an output line (the text after the last marker, white space at the end dropped), or none for
// other output of the bridge.
std::optional<std::string_view> reply_text(std::string_view line);

// Reads a reply text: all ten keys, in any order; unknown keys ignored.
common::Result<Reply> decode_reply(std::string_view text);

// The shared section, little-endian at fixed offsets.
namespace section {
inline constexpr std::size_t kSize = 147484;
inline constexpr std::size_t kMaxFrames = 1024;
inline constexpr std::size_t kMaxEvents = 1024;
inline constexpr std::size_t kMaxChannels = 32;
// Written by the client.
inline constexpr std::size_t kFrames = 0;
inline constexpr std::size_t kEventCount = 4;
inline constexpr std::size_t kHasInput = 8;
inline constexpr std::size_t kRunning = 12;
inline constexpr std::size_t kTempo = 16;
inline constexpr std::size_t kEvents = 20;  // 8-byte records: offset u32, status, data 1, data 2, 0
inline constexpr std::size_t kEventSize = 8;
inline constexpr std::size_t kInputLeft = 8212;
inline constexpr std::size_t kInputRight = 12308;
// Written by the bridge.
inline constexpr std::size_t kOutFrames = 16404;
inline constexpr std::size_t kOutChannels = 16408;
inline constexpr std::size_t kOutputs = 16412;  // channel j at kOutputs + 4096 · j
inline constexpr std::size_t kChannelBytes = kMaxFrames * sizeof(float);

static_assert(kEvents + kMaxEvents * kEventSize == kInputLeft);
static_assert(kInputRight + kChannelBytes == kOutFrames);
static_assert(kOutputs + kMaxChannels * kChannelBytes == kSize);
static_assert(std::endian::native == std::endian::little, "the section is little-endian, and so is this machine");

// Plain copies in and out of the section: the events hand it over, it has no lock of its own.
template <typename T>
T get(const std::byte* base, std::size_t at) {
  T value;
  std::memcpy(&value, base + at, sizeof value);
  return value;
}
template <typename T>
void put(std::byte* base, std::size_t at, T value) {
  std::memcpy(base + at, &value, sizeof value);
}
inline float* channel(std::byte* base, std::size_t at) { return reinterpret_cast<float*>(base + at); }
inline std::size_t output_channel(std::size_t j) { return kOutputs + j * kChannelBytes; }

// One event record as the client writes it: offset | status << 32 | data1 << 40 | data2 << 48.
inline std::uint64_t event_record(std::uint32_t offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return offset | static_cast<std::uint64_t>(status) << 32 | static_cast<std::uint64_t>(data1) << 40 |
         static_cast<std::uint64_t>(data2) << 48;
}
}  // namespace section

// The names of the shared objects of one bridged plug-in.
inline std::string section_name(std::string_view base) { return std::string(base) + "-shm"; }
inline std::string request_event_name(std::string_view base) { return std::string(base) + "-req"; }
inline std::string done_event_name(std::string_view base) { return std::string(base) + "-done"; }

}  // namespace vst2host::bridge
