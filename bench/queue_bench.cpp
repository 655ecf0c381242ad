// MIDI event queue: push and drain cost per message, beside the bare ring underneath.
#include <benchmark/benchmark.h>

#include "bench/per_event.h"
#include "engine/queue.h"

namespace {

// Pushes a batch of note-ons through `push`, then drains them with `pop`, in every iteration.
template <typename Push, typename Pop>
void push_and_drain(benchmark::State& state, Push push, Pop pop) {
  const int batch = static_cast<int>(state.range(0));
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      push(engine::event::TimedMidi{static_cast<std::uint64_t>(i), {0, 0x90, static_cast<std::uint8_t>(i & 127), 100}});
    }
    while (auto item = pop()) sum += item->time;
  }
  benchmark::DoNotOptimize(sum);
  report_per_event(state, batch);
}

void BM_QueuePushDrain(benchmark::State& state) {
  engine::queue::MidiQueues queues = engine::queue::make_midi_queues();
  push_and_drain(
      state, [&](const engine::event::TimedMidi& m) { queues.senders[0].send(m); },
      [&] { return queues.receivers[0].pop(); });
}
// Argument: messages per drain.
BENCHMARK(BM_QueuePushDrain)->Arg(64)->Arg(1024);

// The bare ring underneath: the sender's policy and counters should cost at most twice as much again.
void BM_BareRingPushDrain(benchmark::State& state) {
  engine::queue::MidiRing ring(engine::queue::MIDI_QUEUE_CAPACITY);
  push_and_drain(
      state, [&](const engine::event::TimedMidi& m) { ring.push(m); }, [&] { return ring.pop(); });
}
BENCHMARK(BM_BareRingPushDrain)->Arg(64)->Arg(1024);

}  // namespace
