// An ASIO driver for the tests: an in-process COM server with 2 inputs and 2 outputs of 32-bit floats at 48000 Hz.
// Its clock is a thread that switches buffer halves every 2 ms; the inputs carry the running frame number, and the
// last output half played is kept for the test to read.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/asio_driver.h"

namespace {

using namespace platform::asio;

// {5E3C1A52-6B2F-4C8E-9A41-7D0E2B6F1C93}
constexpr CLSID kClassId = {0x5e3c1a52, 0x6b2f, 0x4c8e, {0x9a, 0x41, 0x7d, 0x0e, 0x2b, 0x6f, 0x1c, 0x93}};

// Guards g_played, which the clock thread writes and the test reads from its own thread.
std::mutex g_played_mutex;
std::vector<float> g_played;  // the last output half, interleaved
// Counts over all drivers and restarts since the module was loaded; a test compares two readings.
std::atomic<long> g_switches{0};

// The host calls create_buffers, then start; from there the clock thread fills an input half, lets
// the host's callback produce the matching output half and copies that to g_played. Host and
// driver work on the same sample memory, which the driver owns.
class TestDriver final : public Driver {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    // ASIO hosts pass the driver's class id as the interface id too, so both ids lead to this
    // object.
    if (id == kClassId || id == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The last release deletes the driver. The clock thread must have been joined by stop before
  // that, because destroying a std::thread that is still joinable ends the process.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  Bool __thiscall init(void*) override { return 1; }
  void __thiscall driver_name(char name[32]) override { std::strcpy(name, "Kelvane Test"); }
  long __thiscall driver_version() override { return 1; }
  void __thiscall error_message(char text[124]) override { std::strcpy(text, error_); }
  Error __thiscall start() override {
    // Without buffers the clock thread would have nothing to index. A running driver has to be
    // stopped before it is started again, since assigning over a joinable thread ends the process.
    if (buffers_.empty()) return kNotPresent;
    running_ = true;
    clock_ = std::thread([this] {
      long half = 0;
      while (running_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (long c = 0; c < 2; ++c) {
          auto* in = static_cast<float*>(infos_[input_index(c)].buffers[half]);
          // Channel 1 is offset by a half to tell it from channel 0: with 256 frames, the second
          // half ever filled starts at 256 on channel 0 and at 256.5 on channel 1.
          for (long i = 0; i < frames_; ++i) in[i] = static_cast<float>(frame_ + i) + 0.5f * c;
        }
        // Runs on the clock thread. The output half is read as soon as this returns, so the host
        // must have filled it by then.
        callbacks_->buffer_switch(half, 1);
        {
          std::lock_guard lock(g_played_mutex);
          g_played.assign(std::size_t(frames_) * 2, 0.0f);
          for (long c = 0; c < 2; ++c) {
            const auto* out = static_cast<const float*>(infos_[output_index(c)].buffers[half]);
            // Frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
            for (long i = 0; i < frames_; ++i) g_played[std::size_t(i) * 2 + c] = out[i];
          }
        }
        frame_ += frames_;
        half = 1 - half;
        // Raised after the copy, so whoever sees the new count finds that half, or a later one, in
        // g_played.
        ++g_switches;
      }
    });
    return kOk;
  }
  // Once this returns no callback is running or will follow. It may be called when nothing was
  // started, but not from buffer_switch, where the clock thread would join itself.
  Error __thiscall stop() override {
    running_ = false;
    if (clock_.joinable()) clock_.join();
    return kOk;
  }
  Error __thiscall channels(long* inputs, long* outputs) override {
    *inputs = 2;
    *outputs = 2;
    return kOk;
  }
  Error __thiscall latencies(long* input, long* output) override {
    *input = *output = frames_;
    return kOk;
  }
  Error __thiscall buffer_size(long* min, long* max, long* preferred, long* granularity) override {
    *min = 64;
    *max = 1024;
    *preferred = 256;
    *granularity = -1;
    return kOk;
  }
  Error __thiscall can_sample_rate(double rate) override {
    return rate == 44100 || rate == 48000 ? kOk : kNotPresent;
  }
  Error __thiscall sample_rate(double* rate) override {
    *rate = rate_;
    return kOk;
  }
  Error __thiscall set_sample_rate(double rate) override {
    if (can_sample_rate(rate) != kOk) {
      std::strcpy(error_, "rate not supported");
      return kNotPresent;
    }
    // Only remembered: the clock thread keeps its 2 ms pace at either rate.
    rate_ = rate;
    return kOk;
  }
  Error __thiscall clock_sources(ClockSource*, long* count) override {
    *count = 0;
    return kOk;
  }
  Error __thiscall set_clock_source(long) override { return kOk; }
  Error __thiscall sample_position(Samples*, TimeStamp*) override { return kNotPresent; }
  Error __thiscall channel_info(ChannelInfo* info) override {
    if (info->channel < 0 || info->channel > 1) return kNotPresent;
    info->type = kFloat32Lsb;
    std::strcpy(info->name, info->is_input ? "In" : "Out");
    return kOk;
  }
  Error __thiscall create_buffers(BufferInfo* infos, long count, long frames, Callbacks* callbacks) override {
    if (frames < 64 || frames > 1024) return kNotPresent;
    frames_ = frames;
    // Only the pointer is kept, so the host's callbacks must stay alive while the clock runs.
    callbacks_ = callbacks;
    infos_.assign(infos, infos + count);
    // Two halves for each entry: entry i owns buffers 2i and 2i + 1, so entry 3 has 6 and 7.
    buffers_.assign(std::size_t(count) * 2, std::vector<float>(std::size_t(frames)));
    for (long i = 0; i < count; ++i) {
      // The addresses go both to the host's array and to the driver's copy, which the clock thread
      // uses. They hold until the buffers are disposed of or created anew.
      infos[i].buffers[0] = infos_[i].buffers[0] = buffers_[std::size_t(i) * 2].data();
      infos[i].buffers[1] = infos_[i].buffers[1] = buffers_[std::size_t(i) * 2 + 1].data();
    }
    return kOk;
  }
  Error __thiscall dispose_buffers() override {
    // The clock thread must be gone before the memory it reads and writes is freed.
    stop();
    buffers_.clear();
    infos_.clear();
    return kOk;
  }
  Error __thiscall control_panel() override { return kNotPresent; }
  Error __thiscall future(long, void*) override { return kNotPresent; }
  Error __thiscall output_ready() override { return kNotPresent; }

 private:
  std::size_t index(Bool input, long channel) const {
    for (std::size_t i = 0; i < infos_.size(); ++i) {
      // Compared as truth values, since a flag may be any non-zero number.
      if ((infos_[i].is_input != 0) == (input != 0) && infos_[i].channel == channel) return i;
    }
    return 0;
  }
  std::size_t input_index(long channel) const { return index(1, channel); }
  std::size_t output_index(long channel) const { return index(0, channel); }

  // Starts at 1 for the code that constructs the driver, which gives that reference up with
  // Release.
  std::atomic<ULONG> references_{1};
  char error_[124] = "";
  double rate_ = 48000;
  long frames_ = 0;
  long long frame_ = 0;
  Callbacks* callbacks_ = nullptr;
  std::vector<BufferInfo> infos_;
  std::vector<std::vector<float>> buffers_;
  std::atomic<bool> running_{false};
  std::thread clock_;
};

// Lives as a static object for as long as the module is loaded, so its reference counts are
// constants and nothing deletes it.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IClassFactory || id == IID_IUnknown) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* driver = new TestDriver;
    const HRESULT result = driver->QueryInterface(id, out);
    // Drops the construction reference. After a successful query the count goes from 2 to 1, the
    // caller's; after a failed one it goes from 1 to 0, which deletes the driver.
    driver->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// COM looks this function up by name in the module to get the class factory.
extern "C" __attribute__((dllexport)) HRESULT WINAPI DllGetClassObject(REFCLSID id, REFIID interface_id, void** out) {
  if (id != kClassId) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(interface_id, out);
}

// The last output half the driver played, interleaved, and how many halves it switched so far.
extern "C" __attribute__((dllexport)) long kelvane_test_played(float* samples, long capacity) {
  std::lock_guard lock(g_played_mutex);
  // Counts samples, not frames: 256 frames of two channels make 512. Before the first switch it is
  // 0.
  const long count = std::min<long>(capacity, static_cast<long>(g_played.size()));
  std::copy_n(g_played.begin(), count, samples);
  return count;
}
extern "C" __attribute__((dllexport)) long kelvane_test_switches() { return g_switches.load(); }
