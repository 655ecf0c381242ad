// MIDI event queue: push and drain cost per message, beside the bare ring underneath; on one thread, and with the
// sender and the receiver on two threads as a MIDI input and the audio thread are.
#include <atomic>
#include <thread>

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

// Pushes a batch of note-offs through `push` while another thread drains with `pop`; each iteration ends when the
// batch has arrived. Each side mostly reads lines only it writes: the figure shows what crossing cores costs.
template <typename Push, typename Pop>
void across_threads(benchmark::State& state, Push push, Pop pop) {
  const int batch = static_cast<int>(state.range(0));
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::thread drain([&] {
    std::uint64_t count = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      bool any = false;
      while (pop()) {
        ++count;
        any = true;
      }
      if (any) received.store(count, std::memory_order_release);
    }
  });
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      while (!push(engine::event::TimedMidi{sent, {0, 0x80, static_cast<std::uint8_t>(i & 127), 0}})) {
      }
      ++sent;
    }
    while (received.load(std::memory_order_acquire) < sent) {
    }
  }
  stop.store(true);
  drain.join();
  report_per_event(state, batch);
}

void BM_QueueAcrossThreads(benchmark::State& state) {
  engine::queue::MidiQueues queues = engine::queue::make_midi_queues();
  across_threads(
      state, [&](const engine::event::TimedMidi& m) { return queues.senders[0].send(m); },
      [&] { return queues.receivers[0].pop(); });
}
// Argument: messages per batch. Real time: the sending thread waits for the other.
BENCHMARK(BM_QueueAcrossThreads)->Arg(1024)->UseRealTime();

void BM_BareRingAcrossThreads(benchmark::State& state) {
  engine::queue::MidiRing ring(engine::queue::MIDI_QUEUE_CAPACITY);
  across_threads(
      state, [&](const engine::event::TimedMidi& m) { return ring.push(m); }, [&] { return ring.pop(); });
}
BENCHMARK(BM_BareRingAcrossThreads)->Arg(1024)->UseRealTime();

}  // namespace
