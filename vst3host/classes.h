#pragma once
// What a module's factory offers: its vendor, url and classes, and the choice of the class the host plays.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vst3host/abi.h"

namespace vst3host::inspect {

struct ClassReport {
  std::string category;
  std::string name;
  std::string subcategories;
  std::string vendor;
  std::string version;
  std::string sdk_version;
  // The 16 bytes as 32 upper-case hexadecimal digits, in byte order.
  std::string class_id;
};

struct FactoryClasses {
  std::string vendor;
  std::string url;
  std::vector<ClassReport> classes;
};

// Reads the factory (giving a version-3 factory the host context first). A class whose info cannot be read is
// left out; one without a vendor takes the factory's.
FactoryClasses list_classes(abi::IPluginFactory* factory, abi::FUnknown* host_context);

// The audio-module class to use: the last one whose subcategories name "Instrument", else the last one; none when
// the module has no audio-module class.
std::optional<std::size_t> choose_class(const std::vector<ClassReport>& classes);

// An instrument: its class says so, or it takes events and no audio.
bool is_instrument(const ClassReport& chosen, std::int32_t event_inputs, std::int32_t audio_inputs);

}  // namespace vst3host::inspect
