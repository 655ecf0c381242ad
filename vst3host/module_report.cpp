/*
 * Builds a report on a plug-in by loading its module, listing its classes and creating the one the
 * host would choose. inspect drives the work: it initializes the component, checks its bus and
 * channel limits, tries a processing setup, then makes the controller and reads its parameters,
 * units and MIDI mapping. Made holds the live objects, so an early return on an error still
 * disconnects and terminates what was set up. It has to be destroyed before the module whose code
 * those objects run.
 */
#include "vst3host/module_report.h"

#include <algorithm>

#include <fmt/format.h>

#include "vst3host/channel_limit.h"
#include "vst3host/com.h"
#include "vst3host/host.h"
#include "vst3host/module.h"
#include "vst3host/util.h"

namespace vst3host::inspect {
namespace {

// Controller numbers 0 to 130: the 128 control changes, then aftertouch, pitch bend and program
// change.
constexpr std::int32_t kControllers = 131;

struct ProgramParam {
  abi::ParamID id;
  std::int32_t unit_id;
};

// Component, controller and what joins them, torn down in the right order when dropped.
struct Made {
  com::Ptr<abi::IComponent> component;
  com::Ptr<abi::IEditController> controller;
  com::Ptr<abi::IConnectionPoint> component_point;
  com::Ptr<abi::IConnectionPoint> controller_point;
  bool separate = false;

  // Both sides are disconnected while they are still initialized, and the component is terminated
  // last. The component's own reference goes after this body, when the members are destroyed.
  ~Made() {
    if (component_point && controller_point) {
      component_point->disconnect(controller_point.get());
      controller_point->disconnect(component_point.get());
    }
    component_point.reset();
    controller_point.reset();
    // A component that is its own controller is terminated once, through the component below;
    // without this check the same object would be terminated twice.
    if (controller && separate) controller->terminate();
    controller.reset();
    if (component) component->terminate();
  }
};

void read_processing(abi::IComponent& component, ComponentReport& report) {
  auto processor = com::query<abi::IAudioProcessor>(&component);
  if (!processor) return;
  report.sample32 = processor->canProcessSampleSize(abi::kSample32) == abi::kResultOk;
  report.sample64 = processor->canProcessSampleSize(abi::kSample64) == abi::kResultOk;
  // A realtime setup with 32-bit samples, blocks of up to 1024 samples and 48000 Hz, used only to
  // get a latency figure.
  abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 1024, 48000.0};
  // Setup has to come before activation, and latency is read while the component is active. If
  // either call is refused, latency stays empty instead of reading as 0.
  if (processor->setupProcessing(setup) == abi::kResultOk && component.setActive(true) == abi::kResultOk) {
    report.latency = processor->getLatencySamples();
    component.setActive(false);
  }
}

// The controller, made and joined to the component as the host would; none when it cannot be made.
std::optional<ControllerReport> make_controller(Made& made, abi::IPluginFactory& factory, abi::FUnknown* context) {
  ControllerReport report;
  // A component that also answers as a controller needs no second object, connection or state
  // transfer, so separate stays false.
  if (auto own = com::query<abi::IEditController>(made.component.get())) {
    made.controller = std::move(own);
    report.in_component = true;
    return report;
  }
  abi::TUID cid{};
  if (made.component->getControllerClassId(cid) != abi::kResultOk) return std::nullopt;
  void* obj = nullptr;
  if (factory.createInstance(cid, abi::IEditController::iid.bytes, &obj) != abi::kResultOk || !obj)
    return std::nullopt;
  // createInstance already handed over a reference, so adopt takes it without adding one.
  auto controller = com::Ptr<abi::IEditController>::adopt(static_cast<abi::IEditController*>(obj));
  // The controller enters made only after initialize succeeds; one that fails here is released
  // without a terminate call.
  if (controller->initialize(context) != abi::kResultOk) return std::nullopt;
  made.controller = std::move(controller);
  made.separate = true;
  auto component_point = com::query<abi::IConnectionPoint>(made.component.get());
  auto controller_point = com::query<abi::IConnectionPoint>(made.controller.get());
  if (component_point && controller_point) {
    // The second connect is tried only if the first succeeds, and connected is true only when both
    // do.
    report.connected = component_point->connect(controller_point.get()) == abi::kResultOk &&
                       controller_point->connect(component_point.get()) == abi::kResultOk;
    made.component_point = std::move(component_point);
    made.controller_point = std::move(controller_point);
  }
  auto state = com::make<host::MemStream>();
  if (made.component->getState(state.get()) == abi::kResultOk) {
    // Writing left the position at the end of the data, so the controller would find nothing to
    // read without going back to the start.
    state->seek(0, abi::IBStream::kIBSeekSet, nullptr);
    made.controller->setComponentState(state.get());
  }
  return report;
}

// Counts program lists and the channels that can change programs. A channel counts when the unit
// assigned to it on event input bus 0 holds a program-change parameter: if channels 0 and 1 map to
// unit 3 and one such parameter has unit_id 3, the count is 2.
void read_units(abi::IUnitInfo& units, const std::vector<ProgramParam>& programs, ControllerReport& report) {
  UnitsReport out;
  out.units = units.getUnitCount();
  const std::int32_t lists = units.getProgramListCount();
  for (std::int32_t i = 0; i < lists; ++i) {
    abi::ProgramListInfo info{};
    // A list whose info cannot be read is skipped, so program_lists may be shorter than the count
    // the plug-in gave.
    if (units.getProgramListInfo(i, info) != abi::kResultOk) continue;
    out.program_lists.push_back({util::wstr_buf(info.name), info.program_count});
  }
  for (std::int32_t channel = 0; channel < 16; ++channel) {
    std::int32_t unit = 0;
    if (units.getUnitByBus(abi::kEvent, abi::kInput, 0, channel, unit) != abi::kResultOk) continue;
    if (std::any_of(programs.begin(), programs.end(), [&](const ProgramParam& p) { return p.unit_id == unit; }))
      ++out.program_change_channels;
  }
  report.units = std::move(out);
}

// Asks for each controller on each of the 16 channels of event bus 0. Channels are zero-based
// here, so channel 0 is MIDI channel 1, the only one whose assignments are listed in detail; the
// others only add to channels_assigned.
void read_midi_mapping(abi::IMidiMapping& mapping, ControllerReport& report) {
  MidiMappingReport out;
  for (std::int16_t channel = 0; channel < 16; ++channel) {
    bool any = false;
    for (std::int16_t cc = 0; cc < kControllers; ++cc) {
      abi::ParamID id = 0;
      if (mapping.getMidiControllerAssignment(0, channel, cc, id) != abi::kResultOk) continue;
      any = true;
      if (channel != 0) continue;
      if (cc < 128) {
        out.first_channel_ccs.push_back(cc);
      } else if (cc == abi::kAfterTouch) {
        out.aftertouch = true;
      } else if (cc == abi::kPitchBend) {
        out.pitch_bend = true;
      } else {
        out.program_change = true;
        break;
      }
    }
    if (any) ++out.channels_assigned;
  }
  report.midi_mapping = std::move(out);
}

void describe_controller(abi::IEditController& controller, ControllerReport& report) {
  std::vector<ProgramParam> programs;
  report.parameters = controller.getParameterCount();
  for (std::int32_t i = 0; i < report.parameters; ++i) {
    abi::ParameterInfo info{};
    // The flags are a bit set, so a parameter counts as a program change whatever other flags it
    // has.
    if (controller.getParameterInfo(i, info) == abi::kResultOk && (info.flags & abi::kIsProgramChange))
      programs.push_back({info.id, info.unit_id});
  }
  report.program_change_parameters = static_cast<std::int32_t>(programs.size());
  if (auto units = com::query<abi::IUnitInfo>(&controller)) read_units(*units, programs, report);
  if (auto mapping = com::query<abi::IMidiMapping>(&controller)) read_midi_mapping(*mapping, report);
}

// Channels of a list of audio buses, as the loader counts them: a bus of no channels or a negative count adds none.
std::int64_t channels(const std::vector<BusReport>& list) {
  // A 64-bit sum keeps large counts from overflowing before the limit check. Buses of 2, -1 and 6
  // channels give 8.
  std::int64_t sum = 0;
  for (const BusReport& bus : list) sum += std::max(bus.channels, 0);
  return sum;
}

}  // namespace

std::vector<BusReport> buses(abi::IComponent& component, std::int32_t media_type, std::int32_t direction) {
  std::vector<BusReport> out;
  // The cap bounds the loop whatever count the plug-in claims, and a negative count gives an empty
  // list.
  const std::int64_t count = std::min<std::int64_t>(component.getBusCount(media_type, direction), kMaxChannels);
  for (std::int32_t i = 0; i < count; ++i) {
    abi::BusInfo info{};
    // Skipping a bus shifts the later ones, so a position in the result is not always the
    // plug-in's bus index.
    if (component.getBusInfo(media_type, direction, i, info) != abi::kResultOk) continue;
    out.push_back({util::wstr_buf(info.name), info.channel_count, info.bus_type == abi::kMain,
                   (info.flags & abi::kDefaultActive) != 0});
  }
  return out;
}

common::Result<PluginReport> inspect(const std::filesystem::path& path) {
  // Declared first so that it is destroyed last, after made, the factory reference and the host
  // object.
  const module::Module module = KV_TRY(module::Module::load(path));
  const auto host_app = com::make<host::HostApp>();
  const auto factory = com::Ptr<abi::IPluginFactory>::share(module.factory());
  PluginReport report;
  report.path = module.dll_path();
  auto listing = list_classes(factory.get(), host_app.get());
  report.factory_vendor = std::move(listing.vendor);
  report.factory_url = std::move(listing.url);
  report.classes = std::move(listing.classes);
  const auto chosen_index = choose_class(report.classes);
  // Without a usable class the report still carries the path, the factory details and the class
  // list; only component is empty.
  if (!chosen_index) return report;
  const ClassReport& chosen = report.classes[*chosen_index];

  Made made;
  const abi::Uid cid = util::uid_of_text(chosen.class_id).value_or(abi::Uid{});
  void* obj = nullptr;
  if (factory->createInstance(cid.bytes, abi::IComponent::iid.bytes, &obj) != abi::kResultOk || !obj)
    return common::Error::format("не удалось создать компонент «{}»", chosen.name);
  auto component = com::Ptr<abi::IComponent>::adopt(static_cast<abi::IComponent*>(obj));
  if (component->initialize(host_app.get()) != abi::kResultOk)
    return common::Error::format("компонент «{}» не инициализировался", chosen.name);
  // Stored only once initialized, so ~Made does not terminate a component whose initialize failed.
  made.component = std::move(component);

  ComponentReport c;
  c.name = chosen.name;
  // Refused as loading it would be: too many buses before any is read, too many channels after.
  KV_TRY(audio_bus_counts(*made.component, chosen.name));
  c.audio_inputs = buses(*made.component, abi::kAudio, abi::kInput);
  c.audio_outputs = buses(*made.component, abi::kAudio, abi::kOutput);
  KV_TRY(within_channel_limit(chosen.name, channels(c.audio_inputs), channels(c.audio_outputs)));
  c.event_inputs = buses(*made.component, abi::kEvent, abi::kInput);
  c.event_outputs = buses(*made.component, abi::kEvent, abi::kOutput);
  read_processing(*made.component, c);
  // Runs after read_processing has made the component inactive again. Failing to make a controller
  // is not an error: the field stays empty.
  c.controller = make_controller(made, *factory, host_app.get());
  if (c.controller) describe_controller(*made.controller, *c.controller);
  c.instrument = is_instrument(chosen, static_cast<std::int32_t>(c.event_inputs.size()),
                               static_cast<std::int32_t>(c.audio_inputs.size()));
  report.component = std::move(c);
  return report;
}

}  // namespace vst3host::inspect
