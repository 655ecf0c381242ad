#pragma once
// The ASIO driver interface, declared from its public behaviour: a driver is a COM object in an in-process server,
// listed under HKLM\SOFTWARE\ASIO\<name> with its class id in the value "CLSID", and created with that class id as
// the interface id too. Its methods follow IUnknown in this order and are member functions as Windows compilers
// build them: thiscall on 32-bit x86 (the object in ECX), not IUnknown's stdcall; the callbacks are plain cdecl.
// `long` is 32 bits on Windows, as the drivers have it; sample rates are IEEE doubles.

#include <windows.h>

#include <unknwn.h>

#include <cstdint>

namespace platform::asio {

using Bool = long;
using Error = long;

inline constexpr Error kOk = 0;
inline constexpr Error kSuccess = 0x3f4847a0;  // what future() answers for a selector it carried out
inline constexpr Error kNotPresent = -1000;

// Sample types of a channel; only the little-endian ones are played here.
enum SampleType : long {
  kInt16Lsb = 16,
  kInt24Lsb = 17,
  kInt32Lsb = 18,
  kFloat32Lsb = 19,
  kFloat64Lsb = 20,
};

// Selectors of the host's message callback.
enum MessageSelector : long {
  kSelectorSupported = 1,
  kEngineVersion = 2,
  kResetRequest = 3,
  kBufferSizeChange = 4,
  kResyncRequest = 5,
  kLatenciesChanged = 6,
};

struct ChannelInfo {
  long channel = 0;
  Bool is_input = 0;
  Bool is_active = 0;
  long group = 0;
  long type = 0;
  char name[32] = {};
};

struct BufferInfo {
  Bool is_input = 0;
  long channel = 0;
  void* buffers[2] = {nullptr, nullptr};  // the two halves the driver switches between
};

struct Time;  // the time-info block; this host does not ask for it

struct Callbacks {
  void (*buffer_switch)(long half, Bool direct_process);
  void (*sample_rate_changed)(double rate);
  long (*message)(long selector, long value, void* message, double* opt);
  Time* (*buffer_switch_time_info)(Time* time, long half, Bool direct_process);
};

struct ClockSource;
struct Samples;
struct TimeStamp;

class Driver : public IUnknown {
 public:
  virtual Bool __thiscall init(void* window) = 0;
  virtual void __thiscall driver_name(char name[32]) = 0;
  virtual long __thiscall driver_version() = 0;
  virtual void __thiscall error_message(char text[124]) = 0;
  virtual Error __thiscall start() = 0;
  virtual Error __thiscall stop() = 0;
  virtual Error __thiscall channels(long* inputs, long* outputs) = 0;
  virtual Error __thiscall latencies(long* input, long* output) = 0;
  virtual Error __thiscall buffer_size(long* min, long* max, long* preferred, long* granularity) = 0;
  virtual Error __thiscall can_sample_rate(double rate) = 0;
  virtual Error __thiscall sample_rate(double* rate) = 0;
  virtual Error __thiscall set_sample_rate(double rate) = 0;
  virtual Error __thiscall clock_sources(ClockSource* sources, long* count) = 0;
  virtual Error __thiscall set_clock_source(long reference) = 0;
  virtual Error __thiscall sample_position(Samples* position, TimeStamp* time) = 0;
  virtual Error __thiscall channel_info(ChannelInfo* info) = 0;
  virtual Error __thiscall create_buffers(BufferInfo* infos, long count, long frames,
                                                 Callbacks* callbacks) = 0;
  virtual Error __thiscall dispose_buffers() = 0;
  virtual Error __thiscall control_panel() = 0;
  virtual Error __thiscall future(long selector, void* argument) = 0;
  virtual Error __thiscall output_ready() = 0;
};

}  // namespace platform::asio
