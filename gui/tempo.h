#pragma once
// The tempo hand-over of each frame: the plug-ins follow the song's tempo while it plays, else the style's.

#include <optional>

#include "engine/queue.h"

namespace kelvane::run::gui {

// The tempo to hand over: the song's while it plays (`playing_song` holds its tempo), else the style's.
double frame_tempo(std::optional<double> playing_song, double style_tempo);

// Writes the tempo, clamped to 20..400 BPM, into the transport's set tempo when it differs from it by more than
// 0.001 BPM; a tempo that is not a number is never written. Answers whether it wrote.
bool hand_over_tempo(engine::queue::Transport& transport, double tempo);

}  // namespace kelvane::run::gui
