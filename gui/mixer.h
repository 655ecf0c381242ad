#pragma once
// The Mixer tab's texts and writes: which slots get a strip row, the strip state, the limiter reading, the master
// volume and limiter switch.

#include <array>
#include <cstdint>
#include <string>

#include "host/host.h"

namespace kelvane::run::gui {

// Slots with an instrument, an effect or a sound-card input get a strip row.
std::array<bool, SLOTS> mixer_rows(const Host& host);

// The strip's state cell and its hover text: asleep, switched off, or the plug-in time in microseconds.
struct StateText {
  std::string text;
  const char* hover;
};
StateText strip_state_text(std::uint32_t state, float time_us);

// How far the limiter turns the master down, from its smallest gain factor.
std::string limiter_text(float gain);

// The project's master volume and the engine's master gain (silence at −96 dB).
void set_master_volume(Host& host, float volume_db);
// The limiter switch in the engine and the project.
void set_limiter(Host& host, bool on);

// The strip's pan slider (−1 … +1, 110 wide): its value stands inside it on the side away from the grab (on the
// right while the grab is left of the middle or on it), so that the grab never covers it. True when it changed.
bool pan_slider(float& pan);

}  // namespace kelvane::run::gui
