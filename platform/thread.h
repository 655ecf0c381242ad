#pragma once
// Thread services: names, real-time priority, core count, CPU time.

#include <chrono>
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

// The number of physical processor cores (hyper-threads counted once); the logical count when the topology is
// unknown; at least 1.
unsigned physical_cores();

// The physical cores described by a sysfs cpu folder (e.g. /sys/devices/system/cpu); 0 when it describes none.
unsigned physical_cores_in(const std::filesystem::path& cpu_folder);

// The processor time the calling thread has used so far.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace platform
