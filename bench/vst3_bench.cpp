// Vst3Processor::process with the test effect at 64 and 256 frames, with 0 and 128 events, beside the plug-in's
// own process call alone on the same buffers and lists. Counters: ns per block for both, and the host's own work
// (the difference) as a share of the block's real-time budget at 48 kHz, in %.

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "vst3host/classes.h"
#include "vst3host/create.h"
#include "vst3host/host.h"
#include "vst3host/lists.h"
#include "vst3host/module.h"

namespace {

using namespace vst3host;
using Clock = std::chrono::steady_clock;

// Both sides of the comparison load this one path, so the test plug-in has to be built under
// KELVANE_BUILD_DIR before the benchmark runs.
const std::filesystem::path kGain = std::filesystem::path(KELVANE_BUILD_DIR) / "tests/plugins/test-gain3.vst3";

// Spreads the events evenly over the block: offsets never decrease and stay below frames. With 128
// events in 64 frames, events 0 and 1 land at offset 0 and event 127 at 127 * 64 / 128 = 63. A
// count of 0 skips the loop, so the division by count is not reached.
std::vector<engine::event::BlockEvent> events(std::size_t count, std::size_t frames) {
  std::vector<engine::event::BlockEvent> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({static_cast<std::uint32_t>(i * frames / count), static_cast<std::uint8_t>(i % 2 ? 0x80 : 0x90),
                   static_cast<std::uint8_t>(40 + i % 40), 100});
  return out;
}

// The plug-in alone: its component made and set up by hand, called with ready lists.
struct Bare {
  // Declared first and so destroyed last, after the component and processor pointers have let go
  // of objects that came from this module.
  std::shared_ptr<module::Module> module;
  com::Ptr<abi::IComponent> component;
  com::Ptr<abi::IAudioProcessor> processor;
  com::Ptr<lists::EventList> event_list = com::make<lists::EventList>();
  com::Ptr<lists::ParamChanges> in_changes = com::make<lists::ParamChanges>(64);
  com::Ptr<lists::ParamChanges> out_changes = com::make<lists::ParamChanges>(64);
  // One block holds four channels of 1024 samples: input left and right, then output left and
  // right. The pointers below aim into it, so it must be declared before them and never resized,
  // and frames may be at most 1024.
  std::vector<float> samples = std::vector<float>(4 * 1024, 0.1f);
  float* in_ptrs[2] = {samples.data(), samples.data() + 1024};
  float* out_ptrs[2] = {samples.data() + 2048, samples.data() + 3072};
  abi::AudioBusBuffers in{}, out{};
  abi::ProcessContext context{};
  abi::ProcessData data{};

  explicit Bare(std::size_t frames) {
    module = *module::shared(kGain);
    auto host_app = com::make<host::HostApp>();
    const auto listing = inspect::list_classes(module->factory(), host_app.get());
    const abi::Uid cid = *util::uid_of_text(listing.classes[*inspect::choose_class(listing.classes)].class_id);
    void* obj = nullptr;
    module->factory()->createInstance(cid.bytes, abi::IComponent::iid.bytes, &obj);
    // createInstance hands back a reference already counted for the caller, so the pointer adopts
    // it.
    component = com::Ptr<abi::IComponent>::adopt(static_cast<abi::IComponent*>(obj));
    component->initialize(host_app.get());
    processor = com::query<abi::IAudioProcessor>(component.get());
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 1024, 48000.0};
    // VST3 wants the setup made while the component is inactive, then activation, then processing
    // switched on. The maximum of 1024 frames matches the channel length in samples and covers
    // both block sizes measured.
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);
    in = {2, 0, {}};
    in.channel_buffers32 = in_ptrs;
    out = {2, 0, {}};
    out.channel_buffers32 = out_ptrs;
    // Holds the addresses of in, out and context, which are members of this object, so a Bare must
    // stay where it was constructed.
    data = {abi::kRealtime, abi::kSample32, static_cast<std::int32_t>(frames), 1, 1, &in, &out,
            in_changes.get(), out_changes.get(), event_list.get(), nullptr, &context};
  }
  // Undoes the constructor's steps in reverse: processing stops before deactivation, and terminate
  // comes while the pointers still hold the component.
  ~Bare() {
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
  }
  void fill(const std::vector<engine::event::BlockEvent>& block) {
    // The same list serves every iteration; without clearing it, the events of earlier blocks
    // would pile up.
    event_list->clear();
    for (const auto& e : block) {
      abi::Event ev{};
      ev.sample_offset = static_cast<std::int32_t>(e.offset);
      ev.type = abi::kNoteOnEvent;
      event_list->add(ev);
    }
  }
};

// Times both paths back to back inside each iteration, so that slow changes in machine speed fall
// on both sums alike and largely cancel in the difference.
void host_and_plugin(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto block = events(static_cast<std::size_t>(state.range(1)), frames);
  auto loaded = instance::create(kGain, 48000.0, std::make_shared<engine::queue::Transport>(120.0));
  if (!loaded.ok()) {
    state.SkipWithError(loaded.error().chain().c_str());
    return;
  }
  Bare bare(frames);
  const std::vector<float> left(frames, 0.1f), right(frames, -0.1f);
  const engine::plugin::Stereo input{left, right};
  Clock::duration host{}, alone{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    loaded->processor->process(block, frames, input);
    auto t1 = Clock::now();
    // Filling the list falls between t1 and t2, so its cost counts towards plugin_alone_ns and is
    // left out of the host's difference.
    bare.fill(block);
    bare.processor->process(bare.data);
    auto t2 = Clock::now();
    host += t1 - t0;
    alone += t2 - t1;
    benchmark::DoNotOptimize(loaded->processor->output(0).left.data());
  }
  const double n = static_cast<double>(state.iterations());
  const double host_ns = std::chrono::duration<double, std::nano>(host).count() / n;
  const double alone_ns = std::chrono::duration<double, std::nano>(alone).count() / n;
  // 64 frames at 48 kHz last about 1,333,333 ns, so a difference of 13,333 ns reads as 1 %. Runs
  // of 256 frames are divided by this same figure, as the counter's name says.
  const double budget_64_ns = 64.0 / 48000.0 * 1e9;
  state.counters["ns_per_block"] = host_ns;
  state.counters["plugin_alone_ns"] = alone_ns;
  state.counters["host_work_pct_of_64"] = (host_ns - alone_ns) / budget_64_ns * 100.0;
}

// Runs all four combinations; the first list reaches the function as range(0), the second as
// range(1).
BENCHMARK(host_and_plugin)->ArgsProduct({{64, 256}, {0, 128}})->ArgNames({"frames", "events"});

}  // namespace
