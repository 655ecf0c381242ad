#pragma once
// The probe record of one plug-in file: what `scan-one` prints as one JSON line and the scan reads back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelvane::scan {

struct Entry {
  std::string path;
  std::string format;  // "VST3" or "VST2"
  std::string arch;    // "64-бит", "32-бит", "ARM64", "?", or empty when the header cannot be read
  std::string kind;    // "instrument", "effect", or empty when the probe failed
  std::string name;
  std::string vendor;
  std::int32_t outputs = 0;
  std::int32_t latency = 0;
  std::string error;  // empty when the probe succeeded
  bool not_a_plugin = false;

  bool operator==(const Entry&) const = default;
};

// One compact JSON object in field order, then a line break.
std::string entry_line(const Entry& entry);

// A text that is one complete record, white space around it allowed.
common::Result<Entry> read_entry(std::string_view text);

// The last line of the output that reads as a record (lines end in "\n" or "\r\n").
std::optional<Entry> last_entry(std::string_view output);

}  // namespace kelvane::scan
