// MIDI event queue: push and drain cost per message.
#include <benchmark/benchmark.h>

#include "bench/per_event.h"
#include "engine/queue.h"

namespace {

void BM_QueuePushDrain(benchmark::State& state) {
  engine::queue::MidiQueues queues = engine::queue::make_midi_queues();
  engine::queue::MidiSender& sender = queues.senders[0];
  engine::queue::MidiReceiver& receiver = queues.receivers[0];
  const int batch = static_cast<int>(state.range(0));
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      sender.send({static_cast<std::uint64_t>(i), {0, 0x90, static_cast<std::uint8_t>(i & 127), 100}});
    }
    while (auto item = receiver.pop()) sum += item->time;
  }
  benchmark::DoNotOptimize(sum);
  report_per_event(state, batch);
}
// Argument: messages per drain.
BENCHMARK(BM_QueuePushDrain)->Arg(64)->Arg(1024);

// The bare ring underneath, for comparison: the sender's policy and counters should cost at most twice as much again.
void BM_BareRingPushDrain(benchmark::State& state) {
  engine::queue::MidiRing ring(engine::queue::MIDI_QUEUE_CAPACITY);
  const int batch = static_cast<int>(state.range(0));
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      ring.push({static_cast<std::uint64_t>(i), {0, 0x90, static_cast<std::uint8_t>(i & 127), 100}});
    }
    while (auto item = ring.pop()) sum += item->time;
  }
  benchmark::DoNotOptimize(sum);
  report_per_event(state, batch);
}
BENCHMARK(BM_BareRingPushDrain)->Arg(64)->Arg(1024);

}  // namespace
