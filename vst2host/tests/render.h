#pragma once
// Drives an AudioProcessor block by block and looks at what it played.

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/plugin.h"

namespace vst2host::testing {

using engine::event::BlockEvent;

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;

  float peak() const {
    float p = 0.0f;
    for (const auto* side : {&left, &right})
      for (float s : *side) p = std::max(p, std::fabs(s));
    return p;
  }
  bool finite() const {
    for (const auto* side : {&left, &right})
      for (float s : *side)
        if (!std::isfinite(s)) return false;
    return true;
  }
};

// One block: events (offsets inside it) and an optional input pair; returns bus `bus` of the block.
inline Rendered render_block(engine::plugin::AudioProcessor& p, std::vector<BlockEvent> events, std::size_t frames,
                             const Rendered* input = nullptr, std::size_t bus = 0) {
  std::optional<engine::plugin::Stereo> in;
  if (input) in = engine::plugin::Stereo{input->left, input->right};
  p.process(events, frames, in);
  const auto out = p.output(bus);
  return {{out.left.begin(), out.left.end()}, {out.right.begin(), out.right.end()}};
}

// Several blocks in a row, events only in the first; the outputs joined.
inline Rendered render_blocks(engine::plugin::AudioProcessor& p, std::vector<BlockEvent> events, std::size_t blocks,
                              std::size_t frames) {
  Rendered all;
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto block = render_block(p, b == 0 ? events : std::vector<BlockEvent>{}, frames);
    all.left.insert(all.left.end(), block.left.begin(), block.left.end());
    all.right.insert(all.right.end(), block.right.begin(), block.right.end());
  }
  return all;
}

inline Rendered sine_input(std::size_t frames, float amplitude = 0.5f, double period = 64.0) {
  Rendered r;
  for (std::size_t i = 0; i < frames; ++i) {
    r.left.push_back(amplitude * static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(i) / period)));
    r.right.push_back(-r.left.back());
  }
  return r;
}

}  // namespace vst2host::testing
