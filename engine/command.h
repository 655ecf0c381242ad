#pragma once
// Engine commands (control side → audio thread) and garbage (back), each through a 128-entry SPSC ring.
// Whatever a command owns belongs to the audio thread once taken and comes back as garbage when displaced
// or refused, so that nothing is ever freed on the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "common/ring.h"
#include "engine/effect_chain.h"
#include "engine/note_source.h"
#include "engine/stats.h"
#include "router/router.h"

namespace engine::audio {

using NoteSourcePtr = std::unique_ptr<note_source::NoteSource>;
using RoutesPtr = std::unique_ptr<router::RouteList>;

inline constexpr std::size_t COMMAND_RING_CAPACITY = 128;
inline constexpr std::size_t GARBAGE_RING_CAPACITY = 128;
// The master effect chain's slot number in effect commands.
inline constexpr std::size_t MASTER_SLOT = 16;

struct SetInstrument {
  std::size_t slot = 0;
  ProcessorPtr processor;  // may be null: no instrument
  // The instrument keeps the sounds it holds: the voices (bank selects, program changes) that songs, styles and
  // MIDI files play do not reach it. A keyboard's own still do.
  bool keeps_voices = false;
};
struct InsertEffect {
  std::size_t slot = 0;  // 0-15, or MASTER_SLOT
  std::size_t index = 0;
  ProcessorPtr processor;
};
struct ReplaceEffect {
  std::size_t slot = 0;
  std::size_t index = 0;
  ProcessorPtr processor;
};
struct RemoveEffect {
  std::size_t slot = 0;
  std::size_t index = 0;
};
struct MoveEffectDown {
  std::size_t slot = 0;
  std::size_t index = 0;
};
struct SetRoutes {
  RoutesPtr routes;
};
struct SetBusMap {
  std::size_t slot = 0;
  // Entry b: the lane (0-63) fed by bus b; 64 or more (255) = the strip's own lane.
  std::array<std::uint8_t, 32> map{};
};
struct SetDelays {
  std::array<std::uint32_t, STRIPS> strips{};
  std::array<std::uint32_t, LANES> lanes{};
};
struct SetStripInput {
  std::size_t slot = 0;
  std::uint8_t left = 255;
  std::uint8_t right = 255;
};
struct SetNoteSource {
  NoteSourcePtr source;  // may be null: no note source
};

// The variant index is the command's tag (0-9).
using Command = std::variant<SetInstrument, InsertEffect, ReplaceEffect, RemoveEffect, MoveEffectDown, SetRoutes,
                             SetBusMap, SetDelays, SetStripInput, SetNoteSource>;

namespace garbage {
struct Processor {
  ProcessorPtr processor;
};
struct Routes {
  RoutesPtr routes;
};
struct NoteSource {
  NoteSourcePtr source;
};
}  // namespace garbage

// Tags 0-9: a refused command, whole; 10-12: what an applied command displaced.
using Garbage = std::variant<SetInstrument, InsertEffect, ReplaceEffect, RemoveEffect, MoveEffectDown, SetRoutes,
                             SetBusMap, SetDelays, SetStripInput, SetNoteSource, garbage::Processor, garbage::Routes,
                             garbage::NoteSource>;

using CommandRing = common::Ring<Command>;
using GarbageRing = common::Ring<Garbage>;

// Both rings, shared by the control side (host) and the render.
struct EngineRings {
  std::shared_ptr<CommandRing> commands = std::make_shared<CommandRing>(COMMAND_RING_CAPACITY);
  std::shared_ptr<GarbageRing> garbage = std::make_shared<GarbageRing>(GARBAGE_RING_CAPACITY);
};

}  // namespace engine::audio
