/*
 * Fills and reads the parameter changes and events of one process call, using storage allocated up
 * front and counts of how much is in use. A point goes through queue_for, which finds the
 * parameter's queue or claims the next free one, and then through addPoint. Clearing only resets
 * counts, so the next block reuses the same memory.
 */
#include "vst3host/lists.h"

namespace vst3host::lists {

abi::tresult ParamQueue::getPoint(std::int32_t index, std::int32_t* sample_offset, abi::ParamValue* value) {
  if (index < 0 || index >= count_) return abi::kInvalidArgument;
  if (sample_offset) *sample_offset = points_[index].offset;
  if (value) *value = points_[index].value;
  return abi::kResultOk;
}

abi::tresult ParamQueue::addPoint(std::int32_t sample_offset, abi::ParamValue value, std::int32_t* index) {
  // Points stay in time order: one at or before the last replaces its value.
  if (count_ > 0 && points_[count_ - 1].offset >= sample_offset) {
    // The stored offset stays: with the last point at 64, adding one at 32 changes the value at
    // 64. This also works when the queue is full.
    points_[count_ - 1].value = value;
    if (index) *index = count_ - 1;
    return abi::kResultOk;
  }
  if (static_cast<std::size_t>(count_) == points_.size()) return abi::kResultFalse;
  points_[count_] = {sample_offset, value};
  if (index) *index = count_;
  ++count_;
  return abi::kResultOk;
}

ParamChanges::ParamChanges(std::size_t points_per_queue) {
  queues_.reserve(kQueues);
  for (std::size_t i = 0; i < kQueues; ++i) queues_.push_back(com::make<ParamQueue>(points_per_queue));
}

abi::IParamValueQueue* ParamChanges::getParameterData(std::int32_t index) {
  // Queues past used_ exist but belong to no current parameter, so they are refused like an index
  // out of range.
  if (index < 0 || static_cast<std::size_t>(index) >= used_) return nullptr;
  return queues_[index].get();
}

ParamQueue* ParamChanges::queue_for(abi::ParamID id, std::int32_t* index) {
  for (std::size_t i = 0; i < used_; ++i) {
    if (queues_[i]->getParameterId() != id) continue;
    if (index) *index = static_cast<std::int32_t>(i);
    return queues_[i].get();
  }
  if (used_ == queues_.size()) return nullptr;
  ParamQueue* queue = queues_[used_].get();
  // The slot may still carry an id from an earlier block, because clear() leaves it, so it gets
  // the new one before used_ makes it visible.
  queue->reset(id);
  if (index) *index = static_cast<std::int32_t>(used_);
  ++used_;
  return queue;
}

abi::IParamValueQueue* ParamChanges::addParameterData(const abi::ParamID* id, std::int32_t* index) {
  if (!id) return nullptr;
  return queue_for(*id, index);
}

void ParamChanges::add(abi::ParamID id, std::int32_t sample_offset, abi::ParamValue value) {
  if (ParamQueue* queue = queue_for(id, nullptr)) queue->addPoint(sample_offset, value, nullptr);
}

void ParamChanges::clear() {
  for (std::size_t i = 0; i < used_; ++i) queues_[i]->clear();
  used_ = 0;
}

abi::tresult EventList::getEvent(std::int32_t index, abi::Event* e) {
  if (!e || index < 0 || static_cast<std::size_t>(index) >= count_) return abi::kInvalidArgument;
  *e = events_[index];
  return abi::kResultOk;
}

abi::tresult EventList::addEvent(abi::Event* e) {
  if (!e) return abi::kInvalidArgument;
  return add(*e) ? abi::kResultOk : abi::kResultFalse;
}

bool EventList::add(const abi::Event& e) {
  if (count_ == events_.size()) return false;
  events_[count_++] = e;
  return true;
}

}  // namespace vst3host::lists
