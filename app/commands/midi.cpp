/*
 * Lists the MIDI input names one per line, or says there are none; both count as success.
 */
#include <fmt/format.h>

#include "app/commands.h"
#include "midi/inputs.h"

namespace kelvane {

// Further arguments are ignored.
common::Status cmd_midi(Args) {
  const auto names = midi::port_names();
  if (names.empty()) fmt::print("MIDI-входов нет\n");
  for (const auto& name : names) fmt::print("  {}\n", name);
  return common::ok();
}

}  // namespace kelvane
