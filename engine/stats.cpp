/*
 * Turns decibels into linear gain; not-a-number lands on silence too.
 */
#include "engine/stats.h"

#include <cmath>

namespace engine::audio {

float master_gain_from_db(float db) {
  if (!(db > -96.0f)) return 0.0f;
  return std::pow(10.0f, db / 20.0f);
}

}  // namespace engine::audio
