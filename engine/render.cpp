#include "engine/render.h"

namespace engine::audio {

Render::Render(Setup setup)
    : strips_(STRIPS),
      lanes_(LANES),
      stats_(std::move(setup.stats)),
      routes_(setup.routes ? std::move(setup.routes) : std::make_unique<router::RouteList>()),
      commands_(std::move(setup.rings.commands)),
      garbage_(std::move(setup.rings.garbage)) {}

Render::~Render() = default;

}  // namespace engine::audio
