#pragma once
// The lists one process call carries, made by the host at their final size: parameter changes with their value
// queues, and events. Filling and reading them never allocates.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst3host/abi.h"
#include "vst3host/com.h"

namespace vst3host::lists {

// The points of one parameter inside a block, at most `capacity`.
class ParamQueue final : public com::Object<abi::IParamValueQueue> {
 public:
  explicit ParamQueue(std::size_t capacity) : points_(capacity) {}

  abi::ParamID getParameterId() override { return id_; }
  std::int32_t getPointCount() override { return count_; }
  abi::tresult getPoint(std::int32_t index, std::int32_t* sample_offset, abi::ParamValue* value) override;
  abi::tresult addPoint(std::int32_t sample_offset, abi::ParamValue value, std::int32_t* index) override;

  // Takes the queue for a parameter, without points.
  void reset(abi::ParamID id) {
    id_ = id;
    count_ = 0;
  }
  void clear() { count_ = 0; }
  // The value of the last point; the queue must have one.
  abi::ParamValue last_value() const { return points_[count_ - 1].value; }

 private:
  struct Point {
    std::int32_t offset = 0;
    abi::ParamValue value = 0.0;
  };
  abi::ParamID id_ = 0;
  std::vector<Point> points_;
  std::int32_t count_ = 0;
};

// Up to 512 parameter queues of a fixed point capacity.
class ParamChanges final : public com::Object<abi::IParameterChanges> {
 public:
  static constexpr std::size_t kQueues = 512;
  explicit ParamChanges(std::size_t points_per_queue);

  std::int32_t getParameterCount() override { return static_cast<std::int32_t>(used_); }
  abi::IParamValueQueue* getParameterData(std::int32_t index) override;
  abi::IParamValueQueue* addParameterData(const abi::ParamID* id, std::int32_t* index) override;

  // Host side: a point for the parameter, as addParameterData and addPoint would add it; dropped when there is
  // no queue or no room left.
  void add(abi::ParamID id, std::int32_t sample_offset, abi::ParamValue value);
  // No queue in use.
  void clear();
  std::size_t used() const { return used_; }
  ParamQueue& queue(std::size_t index) { return *queues_[index]; }

 private:
  ParamQueue* queue_for(abi::ParamID id, std::int32_t* index);

  std::vector<com::Ptr<ParamQueue>> queues_;
  std::size_t used_ = 0;
};

// Up to 4096 events.
class EventList final : public com::Object<abi::IEventList> {
 public:
  static constexpr std::size_t kCapacity = 4096;
  EventList() : events_(kCapacity) {}

  std::int32_t getEventCount() override { return static_cast<std::int32_t>(count_); }
  abi::tresult getEvent(std::int32_t index, abi::Event* e) override;
  abi::tresult addEvent(abi::Event* e) override;

  void clear() { count_ = 0; }
  // Host side: appends the event; false when the list is full.
  bool add(const abi::Event& e);

 private:
  std::vector<abi::Event> events_;
  std::size_t count_ = 0;
};

}  // namespace vst3host::lists
