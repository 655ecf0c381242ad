// The lists a process call carries: queue choice, point order, capacities and bad arguments.

#include "vst3host/lists.h"

#include <gtest/gtest.h>

namespace vst3host::lists {
namespace {

using namespace abi;

// Fills the lists by hand and checks what a plug-in gets back when it adds, reads by index or goes
// over a limit. A set of parameter changes holds one queue per parameter id, and a queue holds
// points at rising offsets. A full list refuses more entries and keeps what it has. Clearing makes
// a list usable again for the next block.
TEST(Vst3Lists, QueuesKeepOnePointPerOffsetInTimeOrder) {
  ParamQueue queue(2);
  std::int32_t index = -1;
  EXPECT_EQ(queue.addPoint(10, 0.1, &index), kResultOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(queue.addPoint(5, 0.2, &index), kResultOk);  // earlier than the last: replaces its value
  EXPECT_EQ(index, 0);
  EXPECT_EQ(queue.addPoint(20, 0.3, &index), kResultOk);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(queue.addPoint(30, 0.4, &index), kResultFalse);  // full
  EXPECT_EQ(queue.addPoint(20, 0.5, nullptr), kResultOk);    // full, but the same offset replaces
  ASSERT_EQ(queue.getPointCount(), 2);
  std::int32_t offset = 0;
  double value = 0.0;
  ASSERT_EQ(queue.getPoint(0, &offset, &value), kResultOk);
  EXPECT_EQ(offset, 10);
  // The point kept its offset of 10 and took only the value of the late one, so offsets never go
  // backwards.
  EXPECT_EQ(value, 0.2);
  // Either result may be left out; here only the offset is wanted.
  ASSERT_EQ(queue.getPoint(1, &offset, nullptr), kResultOk);
  EXPECT_EQ(offset, 20);
  EXPECT_EQ(queue.last_value(), 0.5);
  EXPECT_EQ(queue.getPoint(2, &offset, &value), kInvalidArgument);
  EXPECT_EQ(queue.getPoint(-1, &offset, &value), kInvalidArgument);
}

TEST(Vst3Lists, ParameterChangesReuseTheQueueOfAnIdUpTo512) {
  ParamChanges changes(64);
  ParamID id = 7;
  std::int32_t index = -1;
  IParamValueQueue* first = changes.addParameterData(&id, &index);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(first->getParameterId(), 7u);
  EXPECT_EQ(changes.addParameterData(&id, &index), first);
  EXPECT_EQ(changes.addParameterData(nullptr, &index), nullptr);
  // With id 7 already present, 511 more ids make 512.
  for (ParamID i = 100; i < 100 + 511; ++i) ASSERT_NE(changes.addParameterData(&i, nullptr), nullptr);
  EXPECT_EQ(changes.getParameterCount(), 512);
  ParamID one_more = 5000;
  EXPECT_EQ(changes.addParameterData(&one_more, &index), nullptr);
  changes.add(one_more, 0, 1.0);  // dropped silently
  // The queues stand in the order they were added: index 511 holds the last id, 100 + 510 = 610.
  EXPECT_EQ(changes.getParameterData(511)->getParameterId(), 610u);
  EXPECT_EQ(changes.getParameterData(512), nullptr);
  EXPECT_EQ(changes.getParameterData(-1), nullptr);

  // Being full stops new ids only; id 7 has its queue and still takes points.
  changes.add(7, 3, 0.25);
  EXPECT_EQ(first->getPointCount(), 1);
  changes.clear();
  EXPECT_EQ(changes.getParameterCount(), 0);
  EXPECT_EQ(changes.getParameterData(0), nullptr);
  id = 9;
  IParamValueQueue* again = changes.addParameterData(&id, &index);
  // Clearing keeps the queues and hands them out again, so a pointer from before clear may now
  // belong to another id: the queue of 7 has become the queue of 9, without its old point.
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->getPointCount(), 0);
  EXPECT_EQ(again->getParameterId(), 9u);
}

TEST(Vst3Lists, EventsUpTo4096) {
  EventList list;
  Event e{};
  e.type = kNoteOnEvent;
  e.note_on.pitch = 60;
  for (std::size_t i = 0; i < EventList::kCapacity; ++i) ASSERT_EQ(list.addEvent(&e), kResultOk);
  EXPECT_EQ(list.addEvent(&e), kResultFalse);
  EXPECT_EQ(list.addEvent(nullptr), kInvalidArgument);
  EXPECT_EQ(list.getEventCount(), 4096);
  Event out{};
  ASSERT_EQ(list.getEvent(4095, &out), kResultOk);
  EXPECT_EQ(out.note_on.pitch, 60);
  // Valid indices end at 4095, one below the count.
  EXPECT_EQ(list.getEvent(4096, &out), kInvalidArgument);
  EXPECT_EQ(list.getEvent(0, nullptr), kInvalidArgument);
  list.clear();
  EXPECT_EQ(list.getEventCount(), 0);
}

}  // namespace
}  // namespace vst3host::lists
