/*
 * Chooses the frame's tempo and stores it in the transport, skipping changes too small to matter.
 */
#include "gui/tempo.h"

#include <algorithm>
#include <cmath>

namespace kelvane::run::gui {

double frame_tempo(std::optional<double> playing_song, double style_tempo) { return playing_song.value_or(style_tempo); }

bool hand_over_tempo(engine::queue::Transport& transport, double tempo) {
  if (std::isnan(tempo)) return false;
  // The unclamped tempo is compared, so 500 stores 400 on each call.
  if (!(std::abs(transport.tempo.load(std::memory_order_relaxed) - tempo) > 0.001)) return false;
  transport.tempo.store(std::clamp(tempo, engine::queue::MIN_TEMPO, engine::queue::MAX_TEMPO),
                        std::memory_order_relaxed);
  return true;
}

}  // namespace kelvane::run::gui
