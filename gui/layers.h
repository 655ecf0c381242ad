#pragma once
// The Layers tab's operations: note names, the new layer, and the write-back of an edited layer list.

#include <string>
#include <vector>

#include "host/host.h"

namespace kelvane::run::gui {

// "C4" for 60, "C-1" for 0, "G9" for 127.
std::string note_name(int value);

// The widths of the grid's controls: the sizes the tab is laid out with, widened where a text it shows (measured in
// the current font) would not fit whole. Current toolkit context.
struct LayerWidths {
  float device = 0.0f;
  float channel = 0.0f;
  float slot = 0.0f;
  float plugin_channel = 0.0f;
  float keys = 0.0f;
  float velocity = 0.0f;
  float transpose = 0.0f;
};
LayerWidths layer_widths();

// A layer from any input to slot 1 over all keys and velocities.
config::LayerConfig new_layer();

// When `working` differs from `reference`: normalised (upper ends at least the lower ones), it becomes the
// project's own layer list and the route table is sent; a failed send is said. Answers whether it wrote.
bool write_back_layers(Host& host, std::vector<config::LayerConfig> working,
                       const std::vector<config::LayerConfig>& reference);

// Drops the project's own layers: the slots' MIDI channels decide again, and the route table is sent.
void layers_from_slot_channels(Host& host);

}  // namespace kelvane::run::gui
