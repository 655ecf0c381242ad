/*
 * Releases the plug-in's objects before the module, because their code lives in it; a controller
 * that is the component itself is not terminated separately, which would end it twice.
 */
#include "vst3host/shared.h"

namespace vst3host::instance {

Shared::~Shared() {
  if (component_point && controller_point) {
    component_point->disconnect(controller_point.get());
    controller_point->disconnect(component_point.get());
  }
  controller_point.reset();
  component_point.reset();
  if (controller) {
    controller->setComponentHandler(nullptr);
    if (separate_controller) controller->terminate();
    controller.reset();
  }
  if (component) {
    component->terminate();
    component.reset();
  }
  processor.reset();
  handler.reset();
  host_app.reset();
  module.reset();
}

}  // namespace vst3host::instance
