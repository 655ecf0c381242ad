#pragma once
// The probe of `scan-one`: one plug-in file looked at in this process, every outcome a record.

#include <string>
#include <string_view>

#include "console/scan_entry.h"

namespace kelvane::scan {

// The text after the last dot of the last path component; none for ".name" (its only dot first) or "..".
std::string_view extension_of(std::string_view path);

// Probes the file: a VST3 module for the extension "vst3", else a VST2 plug-in (32-bit ones through the bridge).
Entry probe(const std::string& path);

}  // namespace kelvane::scan
