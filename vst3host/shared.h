#pragma once
// The COM state one VST 3 instance and its processor share; the last of the two to let go tears it down.

#include <memory>

#include "vst3host/abi.h"
#include "vst3host/com.h"
#include "vst3host/component_handler.h"
#include "vst3host/host.h"
#include "vst3host/module.h"

namespace vst3host::instance {

struct Shared {
  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  // Disconnects the connection points, detaches and terminates the controller (a separate one), terminates the
  // component, then lets go of the processor, the handler, the host object and the module, in this order.
  ~Shared();

  com::Ptr<abi::IComponent> component;
  com::Ptr<abi::IAudioProcessor> processor;
  com::Ptr<ComponentHandler> handler;
  com::Ptr<host::HostApp> host_app;
  std::shared_ptr<module::Module> module;
  com::Ptr<abi::IEditController> controller;
  com::Ptr<abi::IConnectionPoint> component_point;
  com::Ptr<abi::IConnectionPoint> controller_point;
  // The controller is an object of its own, created and initialised by the host.
  bool separate_controller = false;
};

}  // namespace vst3host::instance
