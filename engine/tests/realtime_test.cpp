// The audio side's promise, checked: no allocation or release on the audio thread after start-up.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command.h"
#include "engine/event_list.h"
#include "engine/offline.h"
#include "engine/queue.h"
#include "engine/render.h"
#include "engine/tests/fakes.h"
#include "router/router.h"
#include "tests/support/alloc_counter.h"

namespace engine::audio {
namespace {

using kelvane::testing::WatchThisThread;
using kelvane::testing::watched_allocations;
using kelvane::testing::watched_releases;

// Threads are watched one by one, so the int made and freed on the unwatched thread leaves both
// counts at zero. The watched scope then counts two of each: the vector object and its buffer of
// 100 ints.
TEST(AllocCounter, CountsOnlyWatchedThreads) {
  kelvane::testing::reset_watched_counts();
  std::thread([] { delete new int(1); }).join();
  EXPECT_EQ(watched_allocations(), 0u);
  {
    WatchThisThread watch;
    auto* p = new std::vector<int>(100);
    delete p;
  }
  EXPECT_EQ(watched_allocations(), 2u);
  EXPECT_EQ(watched_releases(), 2u);
}

// Runs the audio side's steps by hand, without rendering sound, in lockstep with a control thread
// that allocates and frees freely. Any allocation or release left on the audio thread then comes
// from applying commands, popping queues, routing or sorting.
TEST(RealTime, CommandsQueuesAndRoutingAllocateNothingOnTheAudioThread) {
  auto stats = std::make_shared<EngineStats>();
  EngineRings rings;
  queue::MidiQueues queues = queue::make_midi_queues();
  Render::Setup setup;
  setup.stats = stats;
  setup.rings = rings;
  Render render(std::move(setup));
  router::Router router;
  // The routing loop reads this local list throughout; the SetRoutes commands below only exercise
  // handing a list over to the render.
  router::RouteList routes;
  for (std::uint8_t s = 0; s < STRIPS; ++s) {
    router::Route r;
    r.strip = s;
    r.key_low = static_cast<std::uint8_t>(s * 8);
    r.key_high = static_cast<std::uint8_t>(s * 8 + 7);
    routes.push_back(r);
  }
  // Built before the watch begins, so the audio thread only refills lists that already exist.
  std::vector<EventList> lists(STRIPS);

  // The control side (this thread) prepares each block; the watched audio thread then runs it.
  constexpr int kBlocks = 400;
  // The two counters pass each block back and forth: the control side publishes block n by storing
  // n + 1 in `ready`, then waits until `blocks_done` exceeds n. Commands and messages therefore
  // never pile up beyond one block's worth.
  std::atomic<int> ready{0};
  std::atomic<int> blocks_done{0};
  kelvane::testing::reset_watched_counts();

  std::thread audio([&] {
    // Begins inside the thread, so the cost of starting it is not counted.
    WatchThisThread watch;
    std::size_t dropped = 0;
    auto sink = [&](std::size_t strip, event::BlockEvent e) {
      if (strip >= STRIPS || !lists[strip].push(e)) ++dropped;
    };
    for (int block = 0; block < kBlocks; ++block) {
      while (ready.load() <= block) std::this_thread::yield();
      // What a command replaces must not be destroyed here, since that would count as a release;
      // it leaves through the garbage ring.
      render.apply_commands();
      for (auto& list : lists) list.clear();
      for (auto& receiver : queues.receivers) {
        while (auto item = receiver.pop()) router.route(routes, item->message, item->message.data1 % 64, sink);
      }
      // The sort has to work in place: one that takes a temporary buffer, as std::stable_sort may,
      // would fail the test.
      for (auto& list : lists) list.sort_by_offset();
      if (block % 100 == 99) router.clear_held();
      blocks_done.store(block + 1);
    }
  });

  for (int block = 0; block < kBlocks; ++block) {
    // Five consecutive values of i give each block one command of each kind. Slots run past the
    // sixteen strips: in block 3, i = 16 inserts an effect at slot 16 and i = 17 replaces one at
    // slot 17.
    for (int i = block * 5; i < block * 5 + 5; ++i) {
      Command c;
      switch (i % 5) {
        case 0: c = SetInstrument{static_cast<std::size_t>(i % 17), std::make_unique<testing::FakeProcessor>(i)}; break;
        case 1: c = InsertEffect{static_cast<std::size_t>(i % 17), 0, std::make_unique<testing::FakeProcessor>(i)}; break;
        case 2: c = ReplaceEffect{static_cast<std::size_t>(i % 18), 0, std::make_unique<testing::FakeProcessor>(i)}; break;
        case 3: c = SetRoutes{std::make_unique<router::RouteList>(4)}; break;
        default: c = RemoveEffect{static_cast<std::size_t>(i % 17), 0}; break;
      }
      rings.commands->push(std::move(c));
    }
    // Popping destroys the retired objects on this unwatched thread, where releasing memory is
    // allowed.
    while (rings.garbage->pop()) {
    }
    for (std::size_t q = 0; q < queues.senders.size(); ++q) {
      const std::uint8_t key = static_cast<std::uint8_t>((block + q * 7) % 128);
      queues.senders[q].send({0, {static_cast<std::uint8_t>(q), 0x90, key, 100}});
      queues.senders[q].send({0, {static_cast<std::uint8_t>(q), 0xB0, 64, static_cast<std::uint8_t>(block % 128)}});
      // Flipping the lowest bit names the neighbouring key (60 becomes 61), so the note-off never
      // matches the note-on just sent and the router has held notes to track from block to block.
      queues.senders[q].send({0, {static_cast<std::uint8_t>(q), 0x80, static_cast<std::uint8_t>(key ^ 1), 0}});
    }
    ready.store(block + 1);
    while (blocks_done.load() <= block) std::this_thread::yield();
  }
  audio.join();

  EXPECT_EQ(stats->commands_applied.load(), std::uint64_t{kBlocks} * 5);
  // 16 queues times 3 messages make 48 a block; equality also proves that no message was refused.
  EXPECT_EQ(queues.stats->sent.load(), std::uint64_t{kBlocks} * 48);
  EXPECT_EQ(watched_allocations(), 0u);
  EXPECT_EQ(watched_releases(), 0u);
}

// A processor that puts whatever thread runs it (the audio thread or a pool worker) under watch.
class WatchingProcessor : public testing::FakeProcessor {
 public:
  using FakeProcessor::FakeProcessor;
  // The pool's threads cannot be reached from the test, so each one comes under watch when it
  // first runs a processor. Nothing here ends the watch, so a worker's later steps between strips
  // are counted as well.
  void process(std::span<const event::BlockEvent> events, std::size_t frames,
               std::optional<plugin::Stereo> input) override {
    kelvane::testing::watch_this_thread(true);
    FakeProcessor::process(events, frames, input);
  }
};

TEST(RealTime, AFullRenderAllocatesNothingOnTheAudioThreadOrTheWorkers) {
  offline::OfflineRender r({.buffer_frames = 512, .chunk_size = 128, .workers = 3});
  router::RouteList routes;
  for (std::uint8_t s = 0; s < STRIPS; ++s) {
    auto instrument = std::make_unique<WatchingProcessor>(s, 2);
    instrument->level = 0.01f;
    instrument->burn = 200;
    r.send(SetInstrument{s, std::move(instrument)});
    for (std::size_t k = 0; k < 3; ++k) r.send(InsertEffect{s, k, std::make_unique<WatchingProcessor>(100 + s)});
    router::Route route;
    route.strip = s;
    route.key_low = static_cast<std::uint8_t>(s * 8);
    route.key_high = static_cast<std::uint8_t>(s * 8 + 7);
    routes.push_back(route);
    // A second route over the same keys, twelve higher, makes one note reach its strip twice.
    router::Route layer = route;
    layer.transpose = 12;
    routes.push_back(layer);
  }
  SetBusMap map{0, {}};
  map.map.fill(255);
  map.map[1] = 10;
  r.send(map);
  r.send(InsertEffect{MASTER_SLOT, 0, std::make_unique<WatchingProcessor>(200)});
  r.send(SetRoutes{std::make_unique<router::RouteList>(routes)});
  auto source = std::make_unique<testing::FakeNoteSource>();
  for (std::uint8_t s = 0; s < STRIPS; ++s) {
    // The last strip's note starts at frame 240 and ends at 340, inside the 512-frame buffer.
    source->script.push_back({s, {static_cast<std::uint32_t>(s * 16), 0x90, 70, 80}});
    source->script.push_back({s, {static_cast<std::uint32_t>(s * 16 + 100), 0x80, 70, 0}});
  }
  source->consume_port = 13;
  r.send(SetNoteSource{std::move(source)});

  constexpr int kBlocks = 300;
  // Resets after all the setup, but before the first block, which applies the waiting commands
  // under watch.
  kelvane::testing::reset_watched_counts();
  std::thread audio([&] {
    for (int block = 0; block < kBlocks; ++block) {
      for (std::uint8_t q = 0; q < queue::MIDI_QUEUES; ++q) {
        const std::uint8_t key = static_cast<std::uint8_t>((block * 5 + q * 11) % 128);
        r.midi(q).send({r.time_at_offset(q * 10), {q, 0x90, key, 100}});
        r.midi(q).send({r.time_at_offset(q * 10 + 200), {q, 0x80, key, 0}});
        r.midi(q).send({r.time_at_offset(q * 10 + 300), {q, 0xB0, 64, static_cast<std::uint8_t>(block % 128)}});
      }
      // PANIC comes every 10th block and an overflow every 25th; both fall together in block 49,
      // so the release paths are watched alone and combined.
      if (block % 10 == 9) r.stats().release_all = true;
      if (block % 25 == 24) r.midi_stats().overflow = 1;
      {
        // The scope covers the render alone, leaving the test's own sends out of the count.
        WatchThisThread watch;
        r.render_block();
      }
    }
  });
  audio.join();

  EXPECT_EQ(r.stats().blocks.load(), std::uint64_t{kBlocks});
  // Each strip sent one instrument and three effects; the bus map, master effect, routes and note
  // source add four, 68 in all.
  EXPECT_EQ(r.stats().commands_applied.load(), 16u * 4u + 4u);
  EXPECT_GT(r.stats().routed_events.load(), std::uint64_t{kBlocks} * 48);
  EXPECT_EQ(watched_allocations(), 0u);
  EXPECT_EQ(watched_releases(), 0u);
}

}  // namespace
}  // namespace engine::audio
