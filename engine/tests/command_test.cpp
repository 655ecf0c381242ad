/*
 * Drives the command path of the render without an audio device: a test pushes a command into the
 * command ring, lets apply_commands() carry it out, then empties the garbage ring to see what came
 * back. A refused command returns whole, with whatever it carries, while a displaced object
 * returns in a garbage type of its own. Fake processors carry ids, so a test can tell which object
 * sits in a chain and which one was handed back. The last tests look at state kept by the render
 * and the stats instead.
 */
#include "engine/command.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/render.h"
#include "engine/tests/fakes.h"

namespace engine::audio {
namespace {

using testing::FakeProcessor;

ProcessorPtr fake(int id) { return std::make_unique<FakeProcessor>(id); }

// The cast is unchecked, so the pointer must hold a FakeProcessor. Null gives -1, an id that no
// test here assigns.
int id_of(const ProcessorPtr& p) { return p ? static_cast<const FakeProcessor&>(*p).id : -1; }

// Serves only as a non-null object to install and get back; it emits no events and accepts no
// MIDI.
class NullSource : public note_source::NoteSource {
 public:
  void render(std::size_t, double, note_source::EventSink) override {}
  bool midi_in(std::uint8_t, std::uint32_t) override { return false; }
  bool midi_in_at(std::uint8_t, std::uint32_t&, std::uint32_t) override { return false; }
};

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() : render(make_setup()) {}

  Render::Setup make_setup() {
    Render::Setup setup;
    setup.stats = stats;
    setup.rings = rings;
    return setup;
  }

  // A failed ASSERT leaves only this function, so the calling test goes on after a failed push.
  void send(Command c) { ASSERT_TRUE(rings.commands->push(std::move(c))); }
  // Sends and applies one command; returns the garbage it produced.
  std::vector<Garbage> run(Command c) {
    send(std::move(c));
    render.apply_commands();
    return drain();
  }
  std::vector<Garbage> drain() {
    std::vector<Garbage> out;
    while (auto g = rings.garbage->pop()) out.push_back(std::move(*g));
    return out;
  }
  // Lists the ids in processing position order. MASTER_SLOT is not a strip index and has to be
  // sent to the master chain before strip() is called.
  std::vector<int> chain_ids(std::size_t slot) {
    const EffectChain& c = slot == MASTER_SLOT ? render.master_effects() : render.strip(slot).effects;
    std::vector<int> ids;
    for (std::size_t i = 0; i < c.size(); ++i) ids.push_back(static_cast<FakeProcessor&>(c[i]).id);
    return ids;
  }
  // Builds the chain 1, 2, ..., count by inserting each effect at the current end. Empty garbage
  // after each step shows that the insert was accepted.
  void fill_chain(std::size_t slot, int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(run(InsertEffect{slot, static_cast<std::size_t>(i), fake(i + 1)}).empty());
  }

  // These three are constructed in the order declared. The render comes last because its
  // initializer calls make_setup(), which reads stats and rings; moving it up would hand it
  // unconstructed members.
  std::shared_ptr<EngineStats> stats = std::make_shared<EngineStats>();
  EngineRings rings;
  Render render;
};

TEST_F(CommandTest, CommandsNamingAMissingSlotComeBackUnderTheirOwnTag) {
  struct Case {
    const char* what;
    Command command;
    std::size_t tag;
  };
  std::vector<Case> cases;
  // Strip commands are refused from slot 16 on. Effect commands also accept MASTER_SLOT, so their
  // missing slot here is 17. SetRoutes has no slot and is refused for its null list.
  cases.push_back({"instrument slot 16", SetInstrument{16, fake(7)}, 0});
  cases.push_back({"insert slot 17", InsertEffect{17, 0, fake(7)}, 1});
  cases.push_back({"replace slot 17", ReplaceEffect{17, 0, fake(7)}, 2});
  cases.push_back({"remove slot 17", RemoveEffect{17, 0}, 3});
  cases.push_back({"move slot 17", MoveEffectDown{17, 0}, 4});
  cases.push_back({"bus map slot 16", SetBusMap{16, {}}, 6});
  cases.push_back({"input slot 16", SetStripInput{16, 0, 1}, 8});
  cases.push_back({"routes missing", SetRoutes{nullptr}, 5});
  for (Case& c : cases) {
    std::vector<Garbage> garbage = run(std::move(c.command));
    ASSERT_EQ(garbage.size(), 1u) << c.what;
    // index() is the position of the held type within the Garbage variant, so reordering its
    // alternatives breaks these numbers.
    EXPECT_EQ(garbage[0].index(), c.tag) << c.what;
  }
  // The processors came back with the refused commands.
  EXPECT_EQ(stats->commands_applied.load(), cases.size());
}

TEST_F(CommandTest, RefusedCommandCarriesItsProcessorBack) {
  std::vector<Garbage> garbage = run(SetInstrument{16, fake(42)});
  ASSERT_EQ(garbage.size(), 1u);
  EXPECT_EQ(id_of(std::get<SetInstrument>(garbage[0]).processor), 42);
  EXPECT_EQ(std::get<SetInstrument>(garbage[0]).slot, 16u);
}

TEST_F(CommandTest, FifthEffectIsRefusedAndTheChainStaysAsItWas) {
  // Four effects fill a chain. The fifth is refused even though position 1 is valid.
  fill_chain(3, 4);
  std::vector<Garbage> garbage = run(InsertEffect{3, 1, fake(9)});
  ASSERT_EQ(garbage.size(), 1u);
  EXPECT_EQ(id_of(std::get<InsertEffect>(garbage[0]).processor), 9);
  EXPECT_EQ(chain_ids(3), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(CommandTest, InsertPositionsMustBeWithinTheChain) {
  fill_chain(MASTER_SLOT, 1);
  // With one effect in place, positions 0 and 1 are open to an insert and 2 would leave a gap. The
  // accepted inserts turn {1} into {1, 6} and then {7, 1, 6}.
  EXPECT_EQ(run(InsertEffect{MASTER_SLOT, 2, fake(5)}).size(), 1u);
  EXPECT_TRUE(run(InsertEffect{MASTER_SLOT, 1, fake(6)}).empty());  // appends
  EXPECT_TRUE(run(InsertEffect{MASTER_SLOT, 0, fake(7)}).empty());  // in front
  EXPECT_EQ(chain_ids(MASTER_SLOT), (std::vector<int>{7, 1, 6}));
}

TEST_F(CommandTest, ReplaceReturnsTheOldEffectOrTheRefusedNewOne) {
  fill_chain(0, 3);
  // A replace needs an existing effect, so position 3 of a three-effect chain is refused, although
  // an insert there would append.
  std::vector<Garbage> refused_one = run(ReplaceEffect{0, 3, fake(8)});
  ASSERT_EQ(refused_one.size(), 1u);
  EXPECT_EQ(id_of(std::get<ReplaceEffect>(refused_one[0]).processor), 8);

  std::vector<Garbage> replaced = run(ReplaceEffect{0, 1, fake(9)});
  ASSERT_EQ(replaced.size(), 1u);
  // On success the displaced effect comes back as garbage::Processor, not inside a ReplaceEffect,
  // which is how the receiver tells the two outcomes apart.
  EXPECT_EQ(id_of(std::get<garbage::Processor>(replaced[0]).processor), 2);
  EXPECT_EQ(chain_ids(0), (std::vector<int>{1, 9, 3}));
}

TEST_F(CommandTest, RemoveAndMoveChangeNothingForMissingPositions) {
  fill_chain(5, 3);
  // A missing position in an existing slot produces no garbage at all, unlike a missing slot,
  // which sends the command back. Position 2 is the last one, so there is nothing below it to swap
  // with.
  EXPECT_TRUE(run(RemoveEffect{5, 3}).empty());
  EXPECT_TRUE(run(MoveEffectDown{5, 2}).empty());
  EXPECT_EQ(chain_ids(5), (std::vector<int>{1, 2, 3}));

  run(MoveEffectDown{5, 0});
  EXPECT_EQ(chain_ids(5), (std::vector<int>{2, 1, 3}));
  std::vector<Garbage> removed = run(RemoveEffect{5, 0});
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].index(), 10u);
  EXPECT_EQ(id_of(std::get<garbage::Processor>(removed[0]).processor), 2);
  EXPECT_EQ(chain_ids(5), (std::vector<int>{1, 3}));
}

TEST_F(CommandTest, ReplacedObjectsComeBackAsGarbage) {
  // The strip had no instrument before, so nothing is displaced and no garbage appears.
  EXPECT_TRUE(run(SetInstrument{2, fake(1)}).empty());
  std::vector<Garbage> old_instrument = run(SetInstrument{2, nullptr});
  ASSERT_EQ(old_instrument.size(), 1u);
  EXPECT_EQ(id_of(std::get<garbage::Processor>(old_instrument[0]).processor), 1);
  EXPECT_EQ(render.strip(2).instrument, nullptr);

  auto routes = std::make_unique<router::RouteList>(3);
  const router::RouteList* installed = routes.get();
  std::vector<Garbage> old_routes = run(SetRoutes{std::move(routes)});
  // The test installed no routes earlier, yet an old list comes back: the render starts out with
  // one of its own.
  ASSERT_EQ(old_routes.size(), 1u);
  EXPECT_EQ(old_routes[0].index(), 11u);
  // Comparing addresses shows that the very list sent is in use, not a copy.
  EXPECT_EQ(&render.routes(), installed);

  EXPECT_TRUE(run(SetNoteSource{std::make_unique<NullSource>()}).empty());
  std::vector<Garbage> old_source = run(SetNoteSource{nullptr});
  ASSERT_EQ(old_source.size(), 1u);
  EXPECT_EQ(old_source[0].index(), 12u);
  EXPECT_NE(std::get<garbage::NoteSource>(old_source[0]).source, nullptr);
  EXPECT_EQ(render.note_source(), nullptr);
}

TEST_F(CommandTest, GarbageBackPressureLeavesCommandsWaiting) {
  const int destroyed_before = FakeProcessor::destroyed.load();
  // Every one of these is refused and so returns exactly one entry.
  for (int i = 0; i < 128; ++i) send(SetInstrument{16, fake(i)});
  render.apply_commands();
  // Applying stops while one garbage slot is still free: 127 refusals use 127 slots and command
  // 128 stays queued.
  EXPECT_EQ(stats->commands_applied.load(), 127u);
  EXPECT_EQ(rings.garbage->free_slots(), 1u);
  EXPECT_EQ(rings.commands->size(), 1u);

  for (int i = 128; i < 200; ++i) send(SetInstrument{16, fake(i)});
  render.apply_commands();
  EXPECT_EQ(stats->commands_applied.load(), 127u);
  // The one left over plus the 72 just sent; with a single free slot, none of them is applied.
  EXPECT_EQ(rings.commands->size(), 73u);
  EXPECT_EQ(FakeProcessor::destroyed.load(), destroyed_before);  // nothing freed on the applying side

  // Each popped entry is a temporary that dies on this line, which accounts for the ten
  // destructions checked below.
  for (int i = 0; i < 10; ++i) rings.garbage->pop();
  render.apply_commands();
  EXPECT_EQ(stats->commands_applied.load(), 137u);  // free slots 11 down to 2
  EXPECT_EQ(rings.garbage->free_slots(), 1u);
  EXPECT_EQ(rings.commands->size(), 63u);
  EXPECT_EQ(FakeProcessor::destroyed.load(), destroyed_before + 10);  // only what the control side dropped
}

TEST_F(CommandTest, DelaysAreCappedAndReported) {
  // Delays stop at 16384: 20000 and 16385 are both lowered to it, while 16384 itself and 100 pass
  // unchanged. The stats show the value after the cap, not the one requested.
  SetDelays delays;
  delays.strips[0] = 20000;
  delays.strips[15] = 100;
  delays.lanes[63] = 16384;
  delays.lanes[1] = 16385;
  EXPECT_TRUE(run(std::move(delays)).empty());
  EXPECT_EQ(render.strip(0).lane.delay(), 16384u);
  EXPECT_EQ(stats->strips[0].delay.load(), 16384u);
  EXPECT_EQ(stats->strips[15].delay.load(), 100u);
  EXPECT_EQ(render.lane_delay(63), 16384u);
  EXPECT_EQ(stats->lanes[1].delay.load(), 16384u);
}

TEST_F(CommandTest, LanesAreInUseOnlyWhileABusMapNamesThem) {
  SetBusMap map{4, {}};
  // 255 lies above the lane numbers, so an entry left at this value names no lane.
  map.map.fill(255);
  map.map[0] = 5;
  map.map[31] = 63;
  map.map[2] = 64;  // 64 and above feed the strip's own lane
  // The map is passed as a copy, so the local one can be edited and sent again later.
  run(map);
  SetBusMap other{9, {}};
  other.map.fill(255);
  other.map[3] = 5;
  run(other);
  EXPECT_TRUE(render.lane_in_use(5));
  EXPECT_TRUE(render.lane_in_use(63));
  EXPECT_FALSE(render.lane_in_use(0));

  // Strip 4 lets go of lanes 5 and 63 together, but only 63 becomes free. A lane is released when
  // the last strip naming it drops it.
  map.map.fill(255);
  run(map);
  EXPECT_TRUE(render.lane_in_use(5));  // strip 9 still names it
  EXPECT_FALSE(render.lane_in_use(63));
  other.map.fill(255);
  run(other);
  for (std::size_t lane = 0; lane < LANES; ++lane) EXPECT_FALSE(render.lane_in_use(lane)) << lane;
}

TEST_F(CommandTest, StripInputIsStored) {
  EXPECT_TRUE(run(SetStripInput{7, 2, 3}).empty());
  EXPECT_EQ(render.strip(7).input_left, 2);
  EXPECT_EQ(render.strip(7).input_right, 3);
}

}  // namespace
}  // namespace engine::audio
