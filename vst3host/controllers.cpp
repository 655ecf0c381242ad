/*
 * Names a controller number for messages: three values above 127 get words, the rest their number,
 * so 7 gives "CC 7".
 */
#include "vst3host/controllers.h"

#include <fmt/format.h>

namespace vst3host::instance {

std::string controller_name(std::size_t controller) {
  switch (controller) {
    case kChannelPressure: return "aftertouch";
    case kPitchBend: return "pitch bend";
    case kProgramChange: return "program change";
    default: return fmt::format("CC {}", controller);
  }
}

}  // namespace vst3host::instance
