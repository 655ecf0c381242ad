/*
 * Wraps a refused command as garbage of the same type, moving its owned objects along.
 */
#include "engine/command.h"

#include <utility>

namespace engine::audio {

Garbage refused(Command&& command) {
  return std::visit([](auto&& c) -> Garbage { return Garbage(std::in_place_type<std::decay_t<decltype(c)>>, std::move(c)); },
                    std::move(command));
}

}  // namespace engine::audio
