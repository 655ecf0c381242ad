#include "engine/strip.h"

namespace engine::audio {

Strip::Strip() { bus_map.fill(OWN_LANE); }

void Strip::clear_held() {
  for (auto& channel : pedals) channel.fill(false);
  for (auto& channel : held) channel.fill(0);
  held_total = 0;
}

}  // namespace engine::audio
