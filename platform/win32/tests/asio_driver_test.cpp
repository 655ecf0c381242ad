// The driver interface against a driver as Windows compilers build one: its methods are member functions in the
// compiler's own convention, which on 32-bit x86 is thiscall (the object in ECX, the arguments on the stack, popped
// by the method); x64 has one convention. The driver here is a table of plain functions declared that way, so it
// shares nothing with the interface's declarations but the slot order.

#include <windows.h>

#include <array>

#include <gtest/gtest.h>

#include "platform/win32/asio_driver.h"

namespace platform::asio {
namespace {

struct ForeignDriver;

// What the driver's methods were given.
struct Seen {
  const ForeignDriver* self = nullptr;
  void* window = nullptr;
  double rate = 0;
  BufferInfo* infos = nullptr;
  long count = 0;
  long frames = 0;
  Callbacks* callbacks = nullptr;
};

using Method = void (*)();

struct ForeignDriver {
  const Method* methods;
  Seen seen;
};

Bool __thiscall init(ForeignDriver* self, void* window) {
  self->seen.self = self;
  self->seen.window = window;
  return 1;
}
Error __thiscall channels(ForeignDriver*, long* inputs, long* outputs) {
  *inputs = 6;
  *outputs = 8;
  return kOk;
}
Error __thiscall can_sample_rate(ForeignDriver* self, double rate) {
  self->seen.rate = rate;
  return rate == 96000 ? kOk : kNotPresent;
}
Error __thiscall sample_rate(ForeignDriver*, double* rate) {
  *rate = 44100;
  return kOk;
}
Error __thiscall create_buffers(ForeignDriver* self, BufferInfo* infos, long count, long frames, Callbacks* callbacks) {
  self->seen.infos = infos;
  self->seen.count = count;
  self->seen.frames = frames;
  self->seen.callbacks = callbacks;
  return kOk;
}

// The slots after IUnknown's three, in the interface's order.
constexpr std::size_t kInit = 3, kChannels = 9, kCanSampleRate = 12, kSampleRate = 13, kCreateBuffers = 19;

TEST(AsioDriver, ItsMethodsAreCalledAsWindowsCompilersBuildThem) {
  std::array<Method, 24> methods{};
  methods[kInit] = reinterpret_cast<Method>(&init);
  methods[kChannels] = reinterpret_cast<Method>(&channels);
  methods[kCanSampleRate] = reinterpret_cast<Method>(&can_sample_rate);
  methods[kSampleRate] = reinterpret_cast<Method>(&sample_rate);
  methods[kCreateBuffers] = reinterpret_cast<Method>(&create_buffers);
  ForeignDriver foreign{methods.data(), {}};
  auto* driver = reinterpret_cast<Driver*>(&foreign);

  auto* window = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(driver->init(window), 1);
  EXPECT_EQ(foreign.seen.self, &foreign);
  EXPECT_EQ(foreign.seen.window, window);

  long inputs = 0, outputs = 0;
  EXPECT_EQ(driver->channels(&inputs, &outputs), kOk);
  EXPECT_EQ(inputs, 6);
  EXPECT_EQ(outputs, 8);

  EXPECT_EQ(driver->can_sample_rate(96000), kOk);
  EXPECT_EQ(foreign.seen.rate, 96000);
  EXPECT_EQ(driver->can_sample_rate(22050), kNotPresent);
  double rate = 0;
  EXPECT_EQ(driver->sample_rate(&rate), kOk);
  EXPECT_EQ(rate, 44100);

  std::array<BufferInfo, 3> infos{};
  Callbacks callbacks{};
  EXPECT_EQ(driver->create_buffers(infos.data(), 3, 256, &callbacks), kOk);
  EXPECT_EQ(foreign.seen.infos, infos.data());
  EXPECT_EQ(foreign.seen.count, 3);
  EXPECT_EQ(foreign.seen.frames, 256);
  EXPECT_EQ(foreign.seen.callbacks, &callbacks);
}

}  // namespace
}  // namespace platform::asio
