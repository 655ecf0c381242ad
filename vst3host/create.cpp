/*
 * Turns a module path into an instance and a processor that share one Shared object, which holds
 * the module, component, controller and handler. The stages run in a fixed order: pick a class,
 * initialize the component, attach the controller, settle the buses, read the MIDI tables, then
 * set up and activate processing. The two halves also share the notice bits and the value ring,
 * through which the audio side reaches the instance. A refused component, processor, setup or
 * activation ends in an Error, while a missing controller or a refused bus arrangement does not
 * stop the creation.
 */
#include "vst3host/create.h"

#include <algorithm>

#include <fmt/format.h>

#include "vst3host/channel_limit.h"
#include "vst3host/classes.h"
#include "vst3host/instance.h"
#include "vst3host/processor.h"
#include "vst3host/util.h"

namespace vst3host::instance {
namespace {

// Entry i of each vector describes bus i of its direction. The channel counts size the processor,
// and input_main decides which inputs get activated.
struct Buses {
  std::vector<std::int32_t> input_channels;
  std::vector<std::int32_t> output_channels;
  std::vector<std::string> output_names;
  std::vector<bool> input_main;
};

// Channels of each audio bus of a direction (0 where the info cannot be read), and the names and kinds.
void read_buses(abi::IComponent& component, std::int32_t dir, std::int32_t count, std::vector<std::int32_t>& channels,
                std::vector<std::string>* names, std::vector<bool>* main) {
  // An unreadable bus still appends an entry (0 channels, empty name, not main), so vector indexes
  // keep matching the plug-in's bus numbers.
  for (std::int32_t i = 0; i < count; ++i) {
    abi::BusInfo info{};
    const bool read = component.getBusInfo(abi::kAudio, dir, i, info) == abi::kResultOk;
    // A readable bus that reports a negative count is stored as 0 too, so total never adds a
    // negative number.
    channels.push_back(read && info.channel_count >= 1 ? info.channel_count : 0);
    if (names) names->push_back(read ? util::wstr_buf(info.name) : std::string());
    if (main) main->push_back(read && info.bus_type == abi::kMain);
  }
}

// Sums in 64 bits: two buses claiming 2,000,000,000 channels each give 4,000,000,000, which a
// signed 32-bit sum could not hold, so the channel limit is checked against the true figure.
std::int64_t total(const std::vector<std::int32_t>& channels) {
  std::int64_t sum = 0;
  for (const auto c : channels) sum += c;
  return sum;
}

// One parameter as the MIDI tables need it.
struct ParamFacts {
  abi::ParamID id;
  std::int32_t unit_id;
  std::int32_t step_count;
  bool program_change;
};

// Reads the list once, so that later searches by id or unit need no further calls into the
// plug-in. Parameters whose info cannot be read are skipped, so positions here may differ from the
// plug-in's own indexes.
std::vector<ParamFacts> parameters(abi::IEditController& controller) {
  std::vector<ParamFacts> out;
  const std::int32_t count = controller.getParameterCount();
  for (std::int32_t i = 0; i < count; ++i) {
    abi::ParameterInfo info{};
    if (controller.getParameterInfo(i, info) != abi::kResultOk) continue;
    out.push_back({info.id, info.unit_id, info.step_count, (info.flags & abi::kIsProgramChange) != 0});
  }
  return out;
}

// The controller table and the program step counts from the plug-in's MIDI mapping and units.
void read_midi_tables(abi::IEditController& controller, ControllerTable& table, ProgramSteps& steps) {
  // Either interface may be missing. The mapping's answers come first, and the units only fill in
  // program changes it left open.
  auto mapping = com::query<abi::IMidiMapping>(&controller);
  auto units = com::query<abi::IUnitInfo>(&controller);
  if (!mapping && !units) return;
  const std::vector<ParamFacts> params = parameters(controller);
  if (mapping) {
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
      for (std::size_t cc = 0; cc < kControllers; ++cc) {
        abi::ParamID id = 0;
        // Asks about event bus 0, the one event input that create activates. Any answer but
        // kResultOk leaves the entry empty, and accepts_controller then says no for it.
        if (mapping->getMidiControllerAssignment(0, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(cc),
                                                 id) == abi::kResultOk)
          table[table_entry(channel, cc)] = id;
      }
    }
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
      const auto& program = table[table_entry(channel, kProgramChange)];
      if (!program) continue;
      const auto found =
          std::find_if(params.begin(), params.end(), [&](const ParamFacts& p) { return p.id == *program; });
      // A mapped parameter that is not in the list gets 127 steps, because 0 would mean that the
      // channel has no program-change parameter at all.
      steps[channel] = found != params.end() ? found->step_count : 127;
    }
  }
  if (units) {
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
      auto& program = table[table_entry(channel, kProgramChange)];
      std::int32_t unit = 0;
      // A channel the mapping already served keeps its parameter, and the short-circuit then skips
      // the unit lookup.
      if (program || units->getUnitByBus(abi::kEvent, abi::kInput, 0, static_cast<std::int32_t>(channel), unit) !=
                         abi::kResultOk)
        continue;
      // Takes the first match in list order: if channel 3 belongs to unit 5, the first parameter
      // with unit_id 5 and the program-change flag serves it.
      const auto found = std::find_if(params.begin(), params.end(),
                                      [&](const ParamFacts& p) { return p.program_change && p.unit_id == unit; });
      if (found == params.end()) continue;
      // Written through the reference into the table, so the program change counts as mapped from
      // here on.
      program = found->id;
      steps[channel] = found->step_count;
    }
  }
}

// Finds or makes the controller: the component itself, or the object of its controller class, connected to the
// component and given its state.
void attach_controller(Shared& shared, abi::IPluginFactory& factory) {
  // A component that is its own controller has already been initialized by create, so it is used
  // as it stands. separate_controller is not set, which keeps save_state and load_state from
  // handling the same object twice.
  if (auto own = com::query<abi::IEditController>(shared.component.get())) {
    shared.controller = std::move(own);
    return;
  }
  abi::TUID cid{};
  // Each early return from here to initialize leaves shared without a controller, and create
  // carries on without one.
  if (shared.component->getControllerClassId(cid) != abi::kResultOk) return;
  void* obj = nullptr;
  if (factory.createInstance(cid, abi::IEditController::iid.bytes, &obj) != abi::kResultOk || !obj) return;
  auto controller = com::Ptr<abi::IEditController>::adopt(static_cast<abi::IEditController*>(obj));
  if (controller->initialize(shared.host_app.get()) != abi::kResultOk) return;
  // Stored only after initialize has succeeded; a controller that refused is released by the local
  // Ptr instead.
  shared.controller = std::move(controller);
  shared.separate_controller = true;

  auto component_point = com::query<abi::IConnectionPoint>(shared.component.get());
  auto controller_point = com::query<abi::IConnectionPoint>(shared.controller.get());
  // The halves are linked only when both offer a connection point, and in both directions, so
  // either can send messages to the other. This precedes the state transfer below.
  if (component_point && controller_point) {
    component_point->connect(controller_point.get());
    controller_point->connect(component_point.get());
    shared.component_point = std::move(component_point);
    shared.controller_point = std::move(controller_point);
  }
  auto state = com::make<host::MemStream>();
  if (shared.component->getState(state.get()) == abi::kResultOk) {
    // The first stream's position stays where getState stopped writing, so the controller gets a
    // fresh stream that starts at 0.
    auto copy = com::make<host::MemStream>(state->bytes());
    shared.controller->setComponentState(copy.get());
  }
}

}  // namespace

common::Result<engine::plugin::LoadedPlugin> create(const std::filesystem::path& path, double sample_rate,
                                                    std::shared_ptr<engine::queue::Transport> transport,
                                                    PlugFrame::WindowSizer sizer) {
  auto module = KV_TRY(module::shared(path));
  // Released last of all: whatever fails below tears down what was made, then lets go of the module.
  auto shared = std::make_shared<Shared>();
  shared->module = std::move(module);
  shared->host_app = com::make<host::HostApp>();
  // Shared rather than adopted: this adds a reference for the local Ptr to give back and leaves
  // the module's own untouched.
  const auto factory = com::Ptr<abi::IPluginFactory>::share(shared->module->factory());

  const auto listing = inspect::list_classes(factory.get(), shared->host_app.get());
  const auto chosen_index = inspect::choose_class(listing.classes);
  if (!chosen_index) return common::Error("в модуле нет аудиокомпонента");
  const inspect::ClassReport& chosen = listing.classes[*chosen_index];
  // The report carries the id as hexadecimal text, while createInstance wants the 16 bytes.
  const abi::Uid cid = util::uid_of_text(chosen.class_id).value_or(abi::Uid{});

  void* obj = nullptr;
  if (factory->createInstance(cid.bytes, abi::IComponent::iid.bytes, &obj) != abi::kResultOk || !obj)
    return common::Error::format("не удалось создать компонент «{}»", chosen.name);
  auto component = com::Ptr<abi::IComponent>::adopt(static_cast<abi::IComponent*>(obj));
  if (component->initialize(shared->host_app.get()) != abi::kResultOk)
    return common::Error::format("компонент «{}» не инициализировался", chosen.name);
  // Moved into shared only once initialized, so a component that failed to initialize is merely
  // released by the local Ptr.
  shared->component = std::move(component);

  shared->processor = com::query<abi::IAudioProcessor>(shared->component.get());
  if (!shared->processor) return common::Error("компонент не поддерживает IAudioProcessor");
  if (shared->processor->canProcessSampleSize(abi::kSample32) != abi::kResultOk)
    return common::Error("плагин не умеет 32-битную обработку");

  // Needs the initialized component, which is asked for its controller class and its state.
  attach_controller(*shared, *factory);
  shared->handler = com::make<ComponentHandler>();
  if (shared->controller) shared->controller->setComponentHandler(shared->handler.get());

  abi::IComponent& c = *shared->component;
  const auto [audio_inputs, audio_outputs] = KV_TRY(audio_bus_counts(c, chosen.name));
  const std::int32_t event_inputs = c.getBusCount(abi::kEvent, abi::kInput);
  const bool instrument = inspect::is_instrument(chosen, event_inputs, audio_inputs);

  std::vector<abi::SpeakerArrangement> in_arrangements(audio_inputs, abi::kSpeakerStereo);
  std::vector<abi::SpeakerArrangement> out_arrangements(audio_outputs, abi::kSpeakerStereo);
  // Stereo on every bus is only a request. The answer is not checked, because the channel counts
  // really in force are read back next; reading them earlier could give counts that this call then
  // changes.
  shared->processor->setBusArrangements(in_arrangements.data(), audio_inputs, out_arrangements.data(), audio_outputs);

  Buses buses;
  read_buses(c, abi::kInput, audio_inputs, buses.input_channels, nullptr, &buses.input_main);
  read_buses(c, abi::kOutput, audio_outputs, buses.output_channels, &buses.output_names, nullptr);
  KV_TRY(within_channel_limit(chosen.name, total(buses.input_channels), total(buses.output_channels)));

  for (std::int32_t i = 0; i < audio_outputs; ++i) c.activateBus(abi::kAudio, abi::kOutput, i, true);
  // All outputs are switched on, but only main inputs are. An input whose info could not be read
  // counts as not main and is switched off.
  for (std::int32_t i = 0; i < audio_inputs; ++i) c.activateBus(abi::kAudio, abi::kInput, i, buses.input_main[i]);
  if (event_inputs > 0) c.activateBus(abi::kEvent, abi::kInput, 0, true);

  auto table = std::make_unique<ControllerTable>();
  ProgramSteps steps{};
  if (shared->controller) read_midi_tables(*shared->controller, *table, steps);
  Vst3Instance::Parts instance_parts;
  // The instance gets a yes/no copy per entry, since the table itself moves into the processor
  // below.
  for (std::size_t e = 0; e < kTableSize; ++e) instance_parts.accepted[e] = (*table)[e].has_value();

  auto notices = std::make_shared<NoticeBits>();
  auto values = std::make_shared<ValueRing>(Vst3Processor::kValues);
  auto processor = std::make_unique<Vst3Processor>(Vst3Processor::Parts{
      .shared = shared,
      .transport = std::move(transport),
      .sample_rate = sample_rate,
      .input_channels = buses.input_channels,
      .output_channels = buses.output_channels,
      .table = std::move(table),
      .program_steps = steps,
      .notices = notices,
      .values = values,
  });

  // VST 3 fixes the order: setupProcessing while the component is inactive, then setActive, then
  // setProcessing. BLOCK_SIZE is passed as the largest block the plug-in has to expect.
  abi::ProcessSetup setup{abi::kRealtime, abi::kSample32,
                          static_cast<std::int32_t>(engine::plugin::BLOCK_SIZE.load(std::memory_order_relaxed)),
                          sample_rate};
  if (shared->processor->setupProcessing(setup) != abi::kResultOk)
    return common::Error::format("плагин отклонил setupProcessing ({} Гц)", sample_rate);
  if (c.setActive(true) != abi::kResultOk) return common::Error("плагин не активировался");
  shared->processor->setProcessing(true);
  // The tail length is asked for only now, when the sample rate and block size have been set and
  // the plug-in is active.
  processor->start(shared->processor->getTailSamples());

  instance_parts.name = chosen.name;
  instance_parts.vendor = chosen.vendor;
  instance_parts.shared = shared;
  instance_parts.frame = com::make<PlugFrame>(sizer);
  instance_parts.notices = std::move(notices);
  instance_parts.values = std::move(values);

  engine::plugin::LoadedPlugin loaded;
  loaded.bus_names = std::move(buses.output_names);
  loaded.instance = std::make_unique<Vst3Instance>(std::move(instance_parts));
  loaded.processor = std::move(processor);
  loaded.instrument = instrument;
  return loaded;
}

}  // namespace vst3host::instance
