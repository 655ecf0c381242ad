// MIDI input callback cost per message, and reading a real MIDI file for playback.
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/per_event.h"
#include "midi/inputs.h"
#include "midi/smf.h"

namespace {

// Feeds raw note-on and note-off bytes straight to the port's `receive` on this thread, so no MIDI
// device takes part. The time per message includes popping it from the queue.
void BM_InputCallback(benchmark::State& state) {
  auto queues = engine::queue::make_midi_queues();
  midi::PortData data(midi::OpenPort{0, std::move(queues.senders[0])},
                      std::make_shared<engine::queue::Transport>(120.0), 15, nullptr);
  // Must be the receiver of index 0, the pair of the sender moved into the port above.
  engine::queue::MidiReceiver& receiver = queues.receivers[0];
  const std::uint8_t on[] = {0x90, 60, 100}, off[] = {0x80, 60, 0};
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      data.receive(on, sizeof on);
      data.receive(off, sizeof off);
    }
    // Emptied in every iteration, so messages don't pile up in the fixed-size queue from one
    // iteration to the next.
    while (receiver.pop()) {
    }
  }
  // 256 note-ons and 256 note-offs make 512 messages per iteration.
  report_per_event(state, 512);
}
BENCHMARK(BM_InputCallback);

// The file is read into memory once, before the loop, so only the parsing is timed.
void BM_ReadMidiFile(benchmark::State& state) {
  std::ifstream in(KELVANE_FIXTURES "/midi/WalkingBassMidiDB.mid", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t events = 0;
  for (auto _ : state) {
    auto file = midi::smf::MidiFile::parse(bytes);
    // A failed parse counts as 0 events.
    events = file.ok() ? file->events.size() : 0;
    benchmark::DoNotOptimize(events);
  }
  report_per_event(state, static_cast<double>(events));
}
BENCHMARK(BM_ReadMidiFile);

}  // namespace
