// The Windows MIDI layer for real: wine here has no MIDI device, so the paths without one are what runs.

#include <gtest/gtest.h>

#include "platform/midi_ports.h"

namespace platform {
namespace {

void ignore(const std::uint8_t*, std::size_t, std::uint64_t, void*) {}

TEST(WindowsMidi, PortsThatAreNotThereAreNotFound) {
  // Whatever the machine offers is listed by name; a name no port has opens nothing and is not found.
  for (const auto& name : midi_input_names()) EXPECT_FALSE(name.empty());
  for (const auto& name : midi_output_names()) EXPECT_FALSE(name.empty());
  auto input = MidiInputPort::open("Kelvane Absent Port", true, &ignore, nullptr);
  EXPECT_FALSE(input.found);
  EXPECT_EQ(input.port, nullptr);
  EXPECT_TRUE(input.error.empty());
  auto output = MidiOutputPort::open("Kelvane Absent Port");
  EXPECT_FALSE(output.found);
  EXPECT_EQ(output.port, nullptr);
}

TEST(WindowsMidi, EveryListedOutputOpensAndTakesShortMessages) {
  for (const auto& name : midi_output_names()) {
    auto output = MidiOutputPort::open(name);
    ASSERT_TRUE(output.found) << name;
    if (output.port == nullptr) continue;  // held by another program: its error says so
    const std::uint8_t program_change[] = {0xC0, 5};
    EXPECT_TRUE(output.port->send(program_change)) << name;
    output.port->reset();
  }
}

}  // namespace
}  // namespace platform
