#pragma once
// The whole VST 3 binary interface that Kelvane hosts.

#include "vst3host/abi_base.h"
#include "vst3host/abi_component.h"
#include "vst3host/abi_controller.h"
#include "vst3host/abi_factory.h"
#include "vst3host/abi_view.h"
