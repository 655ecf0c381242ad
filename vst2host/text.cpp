/*
 * Cuts the buffer at its first NUL before decoding, so leftover bytes behind the terminator never
 * reach the text.
 */
#include "vst2host/text.h"

#include "common/text.h"

namespace vst2host::plugin {

std::string buffer_text(std::string_view bytes) {
  const std::string text = common::text::from_utf8_lossy(bytes.substr(0, bytes.find('\0')));
  return std::string(common::text::trim(text));
}

}  // namespace vst2host::plugin
