// The system host on Windows: WASAPI endpoints in shared mode, event-driven.

#include <windows.h>

#include <initguid.h>

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstring>
#include <type_traits>
#include <thread>

#include "platform/audio_device.h"
#include "platform/thread.h"
#include "platform/win32/audio_hosts.h"
#include "platform/win32/com.h"
#include "platform/win32/system_error.h"

namespace platform::audio {
namespace {

// The slice type a data callback takes.
template <typename F>
struct SpanOf;
// Matches a callback variant's alternative to recover its span, from which the pumps get the
// sample type. The primary template has no body, so a type that is not a DataCallback fails to
// compile.
template <typename T>
struct SpanOf<DataCallback<T>> {
  using type = std::span<T>;
};

using win32::Com;
using win32::com_error;
using win32::ComScope;

// CoCreateInstance needs COM initialised on the calling thread, so both callers open a ComScope
// first.
common::Result<Com<IMMDeviceEnumerator>> enumerator() {
  Com<IMMDeviceEnumerator> devices;
  const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(devices.out()));
  if (FAILED(hr)) return com_error("MMDeviceEnumerator", hr);
  return devices;
}

// The shared-mode mix format as a configuration; none when it is not a format the engine reads.
common::Result<Config> mix_config(IMMDevice* device) {
  // This client is activated just to read the format and goes away on return; build() activates
  // another one for the stream.
  Com<IAudioClient> client;
  HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out()));
  if (FAILED(hr)) return com_error("IAudioClient", hr);
  WAVEFORMATEX* format = nullptr;
  hr = client->GetMixFormat(&format);
  if (FAILED(hr)) return com_error("GetMixFormat", hr);
  Config config;
  config.channels = format->nChannels;
  config.sample_rate = format->nSamplesPerSec;
  bool is_float = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    // The sub-format GUIDs carry the plain format tag in their first field.
    is_float = extensible->SubFormat.Data1 == WAVE_FORMAT_IEEE_FLOAT;
  }
  // Width and the float flag choose the format together: 32-bit float gives F32, 16-bit integer
  // gives I16, and an integer width other than 16 or 8, such as 24, gives I32.
  const WORD bits = format->wBitsPerSample;
  config.format = is_float ? (bits == 64 ? SampleFormat::F64 : SampleFormat::F32)
                           : (bits == 16 ? SampleFormat::I16 : bits == 8 ? SampleFormat::U8 : SampleFormat::I32);
  // GetMixFormat allocates the structure and the caller frees it, so everything needed is copied
  // into config before this point.
  CoTaskMemFree(format);
  return config;
}

// Starts from eAll, which equals neither eRender nor eCapture. If the endpoint interface cannot be
// had, the device therefore counts as the wrong direction for both: config_for() returns its error
// and ranges_for() an empty list.
EDataFlow flow_of(IMMDevice* device) {
  Com<IMMEndpoint> endpoint;
  EDataFlow flow = eAll;
  if (SUCCEEDED(device->QueryInterface(__uuidof(IMMEndpoint), reinterpret_cast<void**>(endpoint.out())))) {
    endpoint->GetDataFlow(&flow);
  }
  return flow;
}

// The event-driven shared-mode stream: its own thread waits for the endpoint's buffer event and fills or drains
// the buffer through the callback.
class WasapiStream final : public Stream {
 public:
  WasapiStream(Com<IAudioClient> client, HANDLE event, std::function<void()> pump)
      : client_(std::move(client)), event_(event), pump_(std::move(pump)) {}
  // The flag is set before the event, so the thread that wakes sees it and leaves without another
  // pump. The join comes before the members go, because the thread uses the event, the pump and,
  // through the pump, the client.
  ~WasapiStream() override {
    stop_.store(true);
    SetEvent(event_.get());
    if (thread_.joinable()) thread_.join();
    client_->Stop();
  }
  common::Status play() override {
    // The thread is created on the first play() and kept across pauses; later calls just restart
    // the client. It is running before Start(), so the first buffer event finds a waiter.
    if (!thread_.joinable()) {
      thread_ = std::thread([this] {
        set_thread_name("wasapi");
        set_realtime_priority();
        while (!stop_.load()) {
          // The 200 ms limit lets the loop look at stop_ even when no events come, as while
          // paused. A timeout does not pump. The second look at stop_ keeps the wake-up from the
          // destructor from running the callback.
          if (WaitForSingleObject(event_.get(), 200) == WAIT_OBJECT_0 && !stop_.load()) pump_();
        }
      });
    }
    const HRESULT hr = client_->Start();
    // AUDCLNT_E_NOT_STOPPED means the stream is already running, so a repeated play() succeeds.
    if (FAILED(hr) && hr != AUDCLNT_E_NOT_STOPPED) return com_error("IAudioClient::Start", hr);
    return common::ok();
  }
  common::Status pause() override {
    // Stops the client but leaves the thread waiting, ready for the next play().
    const HRESULT hr = client_->Stop();
    if (FAILED(hr)) return com_error("IAudioClient::Stop", hr);
    return common::ok();
  }

 private:
  // Members are destroyed in reverse order, so the pump, with the render or capture client it
  // holds, goes before this client. The output pump also keeps a plain pointer to it.
  Com<IAudioClient> client_;
  win32::Handle event_;
  std::function<void()> pump_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class WasapiDevice final : public Device {
 public:
  explicit WasapiDevice(Com<IMMDevice> device) : device_(std::move(device)) {}

  common::Result<std::string> name() const override {
    ComScope com;
    Com<IPropertyStore> properties;
    HRESULT hr = device_->OpenPropertyStore(STGM_READ, properties.out());
    if (FAILED(hr)) return com_error("OpenPropertyStore", hr);
    PROPVARIANT value;
    PropVariantInit(&value);
    hr = properties->GetValue(PKEY_Device_FriendlyName, &value);
    // GetValue can succeed with an empty variant when the property is absent, so the type is
    // checked before the string member is read.
    if (FAILED(hr) || value.vt != VT_LPWSTR) {
      PropVariantClear(&value);
      return common::Error("the endpoint has no name");
    }
    // The text is copied out before PropVariantClear frees the string.
    std::string text = win32::utf8(value.pwszVal);
    PropVariantClear(&value);
    return text;
  }
  common::Result<Config> default_output_config() const override { return config_for(eRender); }
  common::Result<std::vector<ConfigRange>> supported_output_configs() const override { return ranges_for(eRender); }
  common::Result<Config> default_input_config() const override { return config_for(eCapture); }
  common::Result<std::vector<ConfigRange>> supported_input_configs() const override { return ranges_for(eCapture); }

  common::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                              ErrorCallback error) const override {
    return build(config, eRender, std::move(data), std::move(error));
  }
  common::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                             ErrorCallback error) const override {
    return build(config, eCapture, std::move(data), std::move(error));
  }

 private:
  // A device of the other direction is an error here, while ranges_for() answers the same case
  // with an empty list.
  common::Result<Config> config_for(EDataFlow flow) const {
    ComScope com;
    if (flow_of(device_.get()) != flow) {
      return common::Error(flow == eRender ? "the endpoint does not play" : "the endpoint does not record");
    }
    return mix_config(device_.get());
  }
  // Shared mode runs at the mix format only: one range of one rate.
  common::Result<std::vector<ConfigRange>> ranges_for(EDataFlow flow) const {
    ComScope com;
    if (flow_of(device_.get()) != flow) return std::vector<ConfigRange>();
    // The rate fills both ends of the range: a 48000 Hz mix gives 48000 to 48000.
    const Config mix = KV_TRY(mix_config(device_.get()));
    return std::vector<ConfigRange>{{mix.channels, mix.sample_rate, mix.sample_rate, std::nullopt, mix.format}};
  }

  template <typename Callback>
  common::Result<std::unique_ptr<Stream>> build(const StreamConfig& config, EDataFlow flow, Callback data,
                                                ErrorCallback error) const;

  Com<IMMDevice> device_;
};

template <typename Callback>
common::Result<std::unique_ptr<Stream>> WasapiDevice::build(const StreamConfig& config, EDataFlow flow,
                                                            Callback data, ErrorCallback error) const {
  ComScope com;
  // Also refuses an endpoint of the wrong direction, before a client is activated for the stream.
  const Config mix = KV_TRY(config_for(flow));
  // Only channel count and rate are compared here. The sample type is chosen by the callback's
  // variant alternative, and the pump checks its width against the frame size.
  if (config.channels != mix.channels || config.sample_rate != mix.sample_rate) {
    return common::Error::format("shared mode plays {} channels at {} Hz only", mix.channels, mix.sample_rate);
  }
  Com<IAudioClient> client;
  HRESULT hr =
      device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out()));
  if (FAILED(hr)) return com_error("IAudioClient", hr);
  WAVEFORMATEX* format = nullptr;
  hr = client->GetMixFormat(&format);
  if (FAILED(hr)) return com_error("GetMixFormat", hr);
  // A fixed buffer size asks for that duration; otherwise the endpoint's default.
  const REFERENCE_TIME duration =
      config.buffer_frames ? REFERENCE_TIME(10'000'000LL * *config.buffer_frames / config.sample_rate) : 0;
  // The duration is in 100 ns units: 480 frames at 48000 Hz give 10,000,000 * 480 / 48000 =
  // 100,000, or 10 ms. The product already exceeds 32 bits, hence the 64-bit constant. The zero
  // after it is the period, which must be 0 in shared mode. SetEventHandle, GetBufferSize and
  // GetService below work only on an initialised client.
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, 0, format, nullptr);
  // Read before the format is freed; the result of Initialize is checked after that, so the memory
  // is released on failure too.
  const UINT32 frame_bytes = format->nBlockAlign;
  CoTaskMemFree(format);
  if (FAILED(hr)) return com_error("IAudioClient::Initialize", hr);
  // Auto-reset and initially unset: one signal releases one wait, and the thread need not clear
  // it.
  win32::Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!event) return win32::last_error("CreateEvent");
  hr = client->SetEventHandle(event.get());
  if (FAILED(hr)) return com_error("SetEventHandle", hr);
  UINT32 buffer_frames = 0;
  client->GetBufferSize(&buffer_frames);
  const std::uint16_t channels = config.channels;

  std::function<void()> pump;
  // The callback type picks the branch at compile time, so each instantiation contains just the
  // render or just the capture code.
  if constexpr (std::is_same_v<Callback, OutputCallback>) {
    Com<IAudioRenderClient> render;
    hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(render.out()));
    if (FAILED(hr)) return com_error("IAudioRenderClient", hr);
    // std::function needs a copyable target; through the shared pointer, copies of the pump use
    // the same render client.
    auto shared = std::make_shared<Com<IAudioRenderClient>>(std::move(render));
    // A plain pointer is enough because the stream built at the end takes over the client and
    // joins its thread before releasing it.
    IAudioClient* raw = client.get();
    pump = [raw, shared, buffer_frames, channels, frame_bytes, data = std::move(data), error]() mutable {
      UINT32 padding = 0;
      if (FAILED(raw->GetCurrentPadding(&padding))) return error("GetCurrentPadding failed");
      // Padding is what is queued but not yet played, so only the rest may be written: with a
      // 960-frame buffer and 480 queued, 480 are requested. With none free, the pump waits for the
      // next event.
      const UINT32 frames = buffer_frames - padding;
      BYTE* bytes = nullptr;
      if (frames == 0 || FAILED((*shared)->GetBuffer(frames, &bytes))) return;
      std::visit(
          [&](auto& callback) {
            using Span = typename SpanOf<std::decay_t<decltype(callback)>>::type;
            using Sample = typename Span::element_type;
            // Stereo 32-bit samples need 4 * 2 = 8 bytes a frame; a 16-bit callback gives 4, does
            // not match, and zeroes are written in place of its data. ReleaseBuffer follows either
            // way, as each successful GetBuffer needs it.
            if (sizeof(Sample) * channels == frame_bytes) {
              callback(Span(reinterpret_cast<Sample*>(bytes), std::size_t(frames) * channels));
            } else {
              std::memset(bytes, 0, std::size_t(frames) * frame_bytes);
            }
          },
          data);
      (*shared)->ReleaseBuffer(frames, 0);
    };
  } else {
    Com<IAudioCaptureClient> capture;
    hr = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture.out()));
    if (FAILED(hr)) return com_error("IAudioCaptureClient", hr);
    auto shared = std::make_shared<Com<IAudioCaptureClient>>(std::move(capture));
    pump = [shared, channels, frame_bytes, data = std::move(data)]() mutable {
      BYTE* bytes = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      // Drains every waiting packet, since one event may stand for several. An empty buffer is
      // reported with a success code and zero frames, so the frame count is what ends the loop
      // then.
      while (SUCCEEDED((*shared)->GetBuffer(&bytes, &frames, &flags, nullptr, nullptr)) && frames > 0) {
        std::visit(
            [&](auto& callback) {
              using Span = typename SpanOf<std::decay_t<decltype(callback)>>::type;
              using Sample = std::remove_const_t<typename Span::element_type>;
              // A packet flagged silent, or one whose frame size does not fit the sample type, is
              // released without calling the callback.
              if (sizeof(Sample) * channels == frame_bytes && !(flags & AUDCLNT_BUFFERFLAGS_SILENT)) {
                callback(Span(reinterpret_cast<const Sample*>(bytes), std::size_t(frames) * channels));
              }
            },
            data);
        (*shared)->ReleaseBuffer(frames);
      }
    };
  }
  // The stream takes over the client, the event handle and the pump; release() keeps the local
  // wrapper from closing the event on return.
  return std::unique_ptr<Stream>(std::make_unique<WasapiStream>(std::move(client), event.release(), std::move(pump)));
}

// Keeps no state: each call asks the system again, so a new list reflects the endpoints active at
// that moment. Playing and recording endpoints come in one list, and the device methods tell them
// apart by flow.
class WasapiHost final : public Host {
 public:
  common::Result<DeviceList> devices() const override {
    ComScope com;
    auto endpoints = KV_TRY(enumerator());
    Com<IMMDeviceCollection> collection;
    HRESULT hr = endpoints->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, collection.out());
    if (FAILED(hr)) return com_error("EnumAudioEndpoints", hr);
    UINT count = 0;
    collection->GetCount(&count);
    DeviceList list;
    for (UINT i = 0; i < count; ++i) {
      Com<IMMDevice> device;
      // An endpoint that cannot be fetched is left out, and the rest are still listed.
      if (SUCCEEDED(collection->Item(i, device.out()))) list.push_back(std::make_unique<WasapiDevice>(std::move(device)));
    }
    return list;
  }
  std::unique_ptr<Device> default_output_device() const override { return default_device(eRender); }
  std::unique_ptr<Device> default_input_device() const override { return default_device(eCapture); }

 private:
  // Null stands for both no default endpoint and a failed lookup; the error itself is dropped.
  static std::unique_ptr<Device> default_device(EDataFlow flow) {
    ComScope com;
    auto endpoints = enumerator();
    if (!endpoints) return nullptr;
    Com<IMMDevice> device;
    if (FAILED((*endpoints)->GetDefaultAudioEndpoint(flow, eConsole, device.out()))) return nullptr;
    return std::make_unique<WasapiDevice>(std::move(device));
  }
};

}  // namespace

std::unique_ptr<Host> wasapi_host() { return std::make_unique<WasapiHost>(); }

}  // namespace platform::audio
