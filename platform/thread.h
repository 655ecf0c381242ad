#pragma once
// Thread services: names, real-time priority, core count, CPU time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Names the calling thread. Linux keeps 15 bytes: longer names are cut at a character boundary.
void set_thread_name(std::string_view name);

// The calling thread's name as the system keeps it.
std::string thread_name();

// Moves the calling thread to real-time (SCHED_FIFO) scheduling when the system allows it; otherwise the thread
// stays as it was. Returns whether it took.
bool set_realtime_priority();

// How a thread is scheduled, as the system states it. Linux: the policy (SCHED_OTHER, SCHED_FIFO, ...), the
// real-time priority and the nice value; Windows: the thread's priority level.
struct Scheduling {
  std::int16_t policy = 0;
  std::int16_t priority = 0;
  std::int16_t nice = 0;
  bool operator==(const Scheduling&) const = default;
};

// The calling thread's scheduling (one look at the system).
Scheduling current_scheduling();

// Puts the calling thread in the scheduling class of `of`, one step below its priority where the system allows,
// else at it, and never above it. Returns whether the thread now runs in that class.
bool follow_scheduling(const Scheduling& of);

// Makes the calling thread's timed waits end as close to their time as the system can (Linux lets an ordinary
// thread's timers run up to 50 µs late unless it asks otherwise).
void use_precise_timers();

// The number of physical processor cores (hyper-threads counted once); the logical count when the topology is
// unknown; at least 1.
unsigned physical_cores();

// The physical cores described by a sysfs cpu folder (e.g. /sys/devices/system/cpu); 0 when it describes none.
unsigned physical_cores_in(const std::filesystem::path& cpu_folder);

// The processor time the calling thread has used so far.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace platform
