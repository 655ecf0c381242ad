// Render::apply_commands: the audio-side step that takes engine commands at the start of every block.
#include "engine/render.h"

#include <algorithm>
#include <type_traits>

namespace engine::audio {

void Render::apply_commands() {
  // Room is checked before the pop, so a command is taken only when what it gives back will fit.
  // Otherwise it stays in its ring, in order, for a later block.
  while (garbage_->free_slots() >= 2) {
    std::optional<Command> command = commands_->pop();
    if (!command) return;
    add(stats_->commands_applied, std::uint64_t{1});
    apply(*command);
  }
}

void Render::give_back(Garbage garbage) {
  // apply_commands keeps two slots free and a command returns at most one entry.
  garbage_->push(std::move(garbage));
}

// Null means the slot is neither a strip nor the master, and the callers then refuse the command.
EffectChain* Render::chain(std::size_t slot) {
  if (slot < STRIPS) return &strips_[slot].effects;
  if (slot == MASTER_SLOT) return &master_.effects;
  return nullptr;
}

// Rebuilt from all strips because several may feed one lane: if strips 0 and 1 both map to lane 2
// and strip 0 leaves it, the lane must stay in use. Map entries of LANES or more feed no lane.
void Render::recompute_lanes_in_use() {
  lane_in_use_.fill(false);
  for (const Strip& s : strips_) {
    for (const std::uint8_t lane : s.bus_map) {
      if (lane < LANES) lane_in_use_[lane] = true;
    }
  }
}

void Render::apply(Command& command) {
  // Sends the whole command back through the garbage ring, so that anything it owns is not
  // destroyed on the audio thread.
  const auto refuse = [&](auto& c) { give_back(Garbage(std::in_place_type<std::decay_t<decltype(c)>>, std::move(c))); };

  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SetInstrument>) {
          if (c.slot >= STRIPS) return refuse(c);
          Strip& strip = strips_[c.slot];
          // After the swap the command holds the previous instrument, or null if the slot was
          // empty, in which case nothing is given back. A null processor in the command empties
          // the slot.
          std::swap(strip.instrument, c.processor);
          strip.keeps_voices = c.keeps_voices;
          if (c.processor) give_back(garbage::Processor{std::move(c.processor)});
          strip.clear_held();
        } else if constexpr (std::is_same_v<T, InsertEffect>) {
          EffectChain* effects = chain(c.slot);
          // The null test comes first, so an unknown slot and an insert the chain turns down end
          // the same way.
          if (effects == nullptr || !effects->insert(c.index, c.processor)) return refuse(c);
        } else if constexpr (std::is_same_v<T, ReplaceEffect>) {
          EffectChain* effects = chain(c.slot);
          if (effects == nullptr || !effects->replace(c.index, c.processor)) return refuse(c);
          give_back(garbage::Processor{std::move(c.processor)});
        } else if constexpr (std::is_same_v<T, RemoveEffect>) {
          EffectChain* effects = chain(c.slot);
          if (effects == nullptr) return refuse(c);
          // When the chain hands back nothing for this index, the command ends without a garbage
          // entry.
          if (ProcessorPtr removed = effects->remove(c.index)) give_back(garbage::Processor{std::move(removed)});
        } else if constexpr (std::is_same_v<T, MoveEffectDown>) {
          EffectChain* effects = chain(c.slot);
          if (effects == nullptr) return refuse(c);
          effects->move_down(c.index);
        } else if constexpr (std::is_same_v<T, SetRoutes>) {
          // A missing list would leave the render without routes: refuse it.
          if (!c.routes) return refuse(c);
          // The old list leaves in the command. Since null was refused above, routes_ stays valid
          // for take_midi, which dereferences it unchecked.
          std::swap(routes_, c.routes);
          give_back(garbage::Routes{std::move(c.routes)});
        } else if constexpr (std::is_same_v<T, SetBusMap>) {
          if (c.slot >= STRIPS) return refuse(c);
          strips_[c.slot].bus_map = c.map;
          recompute_lanes_in_use();
        } else if constexpr (std::is_same_v<T, SetDelays>) {
          for (std::size_t i = 0; i < STRIPS; ++i) {
            strips_[i].lane.set_delay(c.strips[i]);
            // Publishes the delay the lane reports after the call, not the one requested.
            stats_->strips[i].delay.store(strips_[i].lane.delay(), std::memory_order_relaxed);
          }
          for (std::size_t i = 0; i < LANES; ++i) {
            lanes_[i].set_delay(c.lanes[i]);
            stats_->lanes[i].delay.store(lanes_[i].delay(), std::memory_order_relaxed);
          }
        } else if constexpr (std::is_same_v<T, SetStripInput>) {
          if (c.slot >= STRIPS) return refuse(c);
          strips_[c.slot].input_left = c.left;
          strips_[c.slot].input_right = c.right;
        } else if constexpr (std::is_same_v<T, SetNoteSource>) {
          // A null source switches the note source off; the render tests the pointer before each
          // use.
          std::swap(note_source_, c.source);
          if (c.source) give_back(garbage::NoteSource{std::move(c.source)});
        }
      },
      command);
}

}  // namespace engine::audio
