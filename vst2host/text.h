#pragma once
// Texts that plug-ins hand back in fixed byte buffers.

#include <string>
#include <string_view>

namespace vst2host::plugin {

// The bytes before the first NUL (all of them without one), decoded as UTF-8 with invalid sequences replaced,
// trimmed of white space at both ends.
std::string buffer_text(std::string_view bytes);

}  // namespace vst2host::plugin
