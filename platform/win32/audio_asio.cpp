// The driver host on Windows: ASIO drivers, listed from the registry and created as COM objects from their
// in-process servers. One driver plays at a time (the driver's callbacks carry no context); its input and output
// streams share one set of driver buffers.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/audio_device.h"
#include "platform/dynamic_library.h"
#include "platform/win32/asio_driver.h"
#include "platform/win32/audio_hosts.h"
#include "platform/win32/com.h"
#include "platform/win32/system_error.h"

namespace platform::audio {
namespace {

using win32::Com;

// Rates offered as ranges of one, where the driver can run them.
constexpr std::array<double, 8> kRates = {32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};

// Maps a channel's type to the sample format the stream callbacks use. An unknown type is an
// error, which keeps it away from the copying code below.
common::Result<SampleFormat> format_of(long type) {
  switch (type) {
    case asio::kInt16Lsb: return SampleFormat::I16;
    case asio::kInt24Lsb:  // played as I32, packed to three bytes
    case asio::kInt32Lsb: return SampleFormat::I32;
    case asio::kFloat32Lsb: return SampleFormat::F32;
    case asio::kFloat64Lsb: return SampleFormat::F64;
    default: return common::Error::format("ASIO sample type {} is not supported", type);
  }
}

// Bytes per sample in the driver's own buffers. This differs from the callback's size for 24-bit
// samples, which take three bytes here and four there. The default covers the 32-bit integer and
// float types.
std::size_t driver_sample_bytes(long type) {
  switch (type) {
    case asio::kInt16Lsb: return 2;
    case asio::kInt24Lsb: return 3;
    case asio::kFloat64Lsb: return 8;
    default: return 4;
  }
}

// A registry value as text (REG_EXPAND_SZ expanded); empty when it is absent.
std::wstring registry_text(HKEY root, const std::wstring& key, const wchar_t* value) {
  wchar_t text[MAX_PATH] = {};
  // The size is in bytes and leaves the last character out, so the zero-filled array stays
  // terminated. A longer value makes the call fail and counts as absent.
  DWORD size = sizeof text - sizeof(wchar_t);
  // A null value name reads the key's default value, which is where InprocServer32 keeps the
  // server's path.
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return text;
}

using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// A created driver with the module that serves it; released before the module goes.
class LoadedDriver {
 public:
  // Takes over the reference that CreateInstance returned and adds none of its own.
  LoadedDriver(DynamicLibrary module, asio::Driver* driver) : module_(std::move(module)), driver_(driver) {}
  // The destructor body runs before the members are destroyed, so the driver's code is still
  // loaded during Release().
  ~LoadedDriver() { driver_->Release(); }
  // A copy would release the same reference twice.
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;
  asio::Driver* operator->() const { return driver_; }

  // The driver's own text for its last error.
  std::string error_text(std::string_view what) const {
    char text[124] = {};
    driver_->error_message(text);
    // Guards against a driver that fills all 124 bytes without a terminator. An empty text falls
    // back to a message such as "ASIO start failed".
    text[sizeof text - 1] = '\0';
    return text[0] != '\0' ? fmt::format("{}: {}", what, text) : fmt::format("{} failed", what);
  }

 private:
  DynamicLibrary module_;
  asio::Driver* driver_;
};

// Creates and initialises the driver of that name: its class id from HKLM\SOFTWARE\ASIO\<name>, its in-process
// server from HKCR\CLSID\{id}\InprocServer32, the object from the server's class factory. Going through the factory
// keeps the driver on the threads that call it, as drivers expect, whatever apartment the caller is in.
common::Result<std::shared_ptr<LoadedDriver>> load_driver(const std::string& name) {
  // The class id is kept as text as well, because the lookup under HKEY_CLASSES_ROOT needs it in
  // that form.
  const std::wstring clsid_text = registry_text(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\" + win32::wide(name), L"CLSID");
  if (clsid_text.empty()) return common::Error::format("ASIO driver «{}» is not installed", name);
  CLSID clsid{};
  if (FAILED(CLSIDFromString(clsid_text.c_str(), &clsid))) {
    return common::Error::format("ASIO driver «{}» has a malformed class id", name);
  }
  const std::wstring server =
      registry_text(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid_text + L"\\InprocServer32", nullptr);
  if (server.empty()) return common::Error::format("ASIO driver «{}» has no in-process server", name);
  auto module = DynamicLibrary::open(std::filesystem::path(server));
  if (!module.ok()) return std::move(module).error().context(fmt::format("ASIO driver «{}»", name));
  auto entry = module->symbol("DllGetClassObject");
  if (!entry.ok()) return std::move(entry).error().context(fmt::format("ASIO driver «{}»", name));
  Com<IClassFactory> factory;
  HRESULT hr = reinterpret_cast<GetClassObject>(*entry)(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) return win32::com_error(fmt::format("ASIO driver «{}»: DllGetClassObject", name), hr);
  asio::Driver* driver = nullptr;
  // The driver's interface id is its class id.
  hr = factory->CreateInstance(nullptr, clsid, reinterpret_cast<void**>(&driver));
  if (FAILED(hr) || driver == nullptr) return win32::com_error(fmt::format("ASIO driver «{}»: CreateInstance", name), hr);
  auto loaded = std::make_shared<LoadedDriver>(std::move(module).value(), driver);
  // init() answers with a Bool, so zero means failure here, whereas zero means success for the
  // methods that return Error.
  if ((*loaded)->init(GetDesktopWindow()) == 0) {
    return common::Error(loaded->error_text(fmt::format("ASIO driver «{}» did not start", name)));
  }
  return loaded;
}

// The slice type a data callback takes.
template <typename F>
struct SampleOf;
// A const element type marks an input callback: DataCallback<const float> gives type float and
// input true, DataCallback<float> gives float and false.
template <typename T>
struct SampleOf<DataCallback<T>> {
  using type = std::remove_const_t<T>;
  static constexpr bool input = std::is_const_v<T>;
};

// Copies interleaved samples into a driver channel buffer, or back.
template <typename Sample>
void to_driver(const Sample* slice, std::size_t channels, std::size_t channel, std::size_t frames, long type,
               void* out) {
  auto* bytes = static_cast<std::byte*>(out);
  for (std::size_t i = 0; i < frames; ++i) {
    // Frames are interleaved: with 2 channels, channel 1 of frame 3 is slice[3 * 2 + 1], the
    // eighth sample.
    const Sample value = slice[i * channels + channel];
    if (type == asio::kInt24Lsb) {
      // The upper 24 bits are kept, lowest byte first: 0x12345678 is stored as 56 34 12, and the
      // 78 is dropped.
      const auto word = static_cast<std::uint32_t>(value);
      bytes[i * 3] = std::byte(word >> 8);
      bytes[i * 3 + 1] = std::byte(word >> 16);
      bytes[i * 3 + 2] = std::byte(word >> 24);
    } else {
      std::memcpy(bytes + i * sizeof(Sample), &value, sizeof(Sample));
    }
  }
}

// The reverse of to_driver: fills one channel's places in the interleaved slice and leaves the
// others alone.
template <typename Sample>
void from_driver(const void* in, long type, std::size_t frames, std::size_t channels, std::size_t channel,
                 Sample* slice) {
  const auto* bytes = static_cast<const std::byte*>(in);
  for (std::size_t i = 0; i < frames; ++i) {
    Sample value{};
    if (type == asio::kInt24Lsb) {
      // The three bytes go to the top of the word, so the sign bit lands in the right place
      // without extending it: 56 34 12 becomes 0x12345600, and FF FF FF becomes -256.
      const auto word = (std::uint32_t(bytes[i * 3]) << 8) | (std::uint32_t(bytes[i * 3 + 1]) << 16) |
                        (std::uint32_t(bytes[i * 3 + 2]) << 24);
      value = static_cast<Sample>(static_cast<std::int32_t>(word));
    } else {
      std::memcpy(&value, bytes + i * sizeof(Sample), sizeof(Sample));
    }
    slice[i * channels + channel] = value;
  }
}

class Session;
std::atomic<Session*> g_running{nullptr};  // the session whose driver plays; set while it runs

// One driver's buffers and the streams that share them. Streams attach a callback for their direction; the driver
// runs while any attached stream plays.
class Session {
 public:
  explicit Session(std::shared_ptr<LoadedDriver> driver) : driver_(std::move(driver)) {}
  ~Session() { dispose(); }

  // Attaches a stream's callback: creates the driver buffers at the first attach, with every channel of both
  // directions that the configuration reaches.
  template <typename Callback>
  common::Status attach(bool input, const StreamConfig& config, Callback data, ErrorCallback error) {
    // The mutex orders attach, detach and set_playing among themselves. The driver's buffer
    // callback does not take it, so these methods must not change a side that is playing while the
    // driver runs.
    std::lock_guard lock(mutex_);
    auto& side = input ? input_ : output_;
    if (side.attached) return common::Error("the ASIO driver already has a stream in that direction");
    // Both directions share one rate and one buffer size. With the driver at 48000 Hz and 256
    // frames, a second stream asking for 44100 Hz or 512 frames is refused, while one that names
    // no buffer size takes the 256.
    if (!buffers_.empty() && (config.sample_rate != rate_ || (config.buffer_frames && *config.buffer_frames != frames_))) {
      return common::Error("the ASIO driver already runs at another rate or buffer size");
    }
    // A non-empty buffers_ is the sign that the driver buffers exist already.
    if (buffers_.empty()) KV_TRY(create(config));
    long count = 0;
    // infos_ lists both directions, so only the entries of this one are counted.
    for (const auto& info : infos_) count += (info.is_input != 0) == input;
    if (config.channels > count) return common::Error::format("the ASIO driver has {} channels only", count);
    side.channels = config.channels;
    // Hides the sample type behind one signature: the visit finds the callback's real type and
    // calls the matching run(), so buffer_switch needs to know nothing about formats.
    side.callback = [data = std::move(data)](Session& session, long half) mutable {
      std::visit([&](auto& callback) { session.run(callback, half); }, data);
    };
    side.error = std::move(error);
    side.attached = true;
    return common::ok();
  }

  void detach(bool input) {
    std::lock_guard lock(mutex_);
    auto& side = input ? input_ : output_;
    // Remembered now, because stop_driver() clears running_.
    const bool was_running = running_;
    // The driver must stand still before the callback is cleared, since buffer_switch calls it
    // without the mutex. A stream in the other direction pauses briefly and is started again
    // below.
    stop_driver();
    side.attached = false;
    side.playing.store(false);
    side.callback = nullptr;
    side.error = nullptr;
    // The last stream to leave gives the driver buffers back, so the next attach may choose
    // another rate or size.
    if (!input_.attached && !output_.attached) {
      dispose();
    } else if (was_running && (input_.playing || output_.playing)) {
      (void)start_driver();
    }
  }

  // The driver runs while at least one direction plays. Pausing one of two streams leaves it
  // running, and start_driver() then returns at once.
  common::Status set_playing(bool input, bool playing) {
    std::lock_guard lock(mutex_);
    (input ? input_ : output_).playing.store(playing);
    if (input_.playing || output_.playing) return start_driver();
    stop_driver();
    return common::ok();
  }

  static void buffer_switch(long half, asio::Bool) {
    Session* session = g_running.load(std::memory_order_acquire);
    // The session is null when none is playing. The half is used as an index into two buffers, so
    // other values are turned away.
    if (session == nullptr || half < 0 || half > 1) return;
    // Input goes first because both directions use buffers_: the recorded samples must be consumed
    // before the output callback overwrites them.
    if (session->input_.playing.load(std::memory_order_relaxed)) session->input_.callback(*session, half);
    if (session->output_.playing.load(std::memory_order_relaxed)) {
      session->output_.callback(*session, half);
    } else {
      // The output buffers exist even if only the input plays, and without this the driver would
      // repeat whatever they last held.
      session->silence(half);
    }
    (*session->driver_)->output_ready();
  }

  // Answers the driver's questions to the host: 1 means supported or accepted, 0 means not.
  // Selectors outside the list, a buffer size change among them, get 0.
  static long message(long selector, long value, void*, double*) {
    switch (selector) {
      case asio::kSelectorSupported:
        return value == asio::kEngineVersion || value == asio::kResetRequest || value == asio::kResyncRequest ||
               value == asio::kLatenciesChanged;
      case asio::kEngineVersion: return 2;
      case asio::kResetRequest:
        // The request is only passed on to the streams' error callbacks; nothing is restarted
        // here.
        if (Session* session = g_running) session->report("the ASIO driver asks to be reset");
        return 1;
      case asio::kResyncRequest:
      case asio::kLatenciesChanged: return 1;
      default: return 0;
    }
  }

 private:
  // What one direction needs: its attached stream, if there is one, and whether that stream plays.
  struct Side {
    bool attached = false;
    // Atomic because the driver's thread reads it without the mutex.
    std::atomic<bool> playing{false};
    std::uint16_t channels = 0;
    std::function<void(Session&, long)> callback;
    ErrorCallback error;
  };

  // Sets the rate, then creates buffers for every channel the driver has, so that a stream in the
  // other direction can join later without creating them anew.
  common::Status create(const StreamConfig& config) {
    double rate = 0;
    if (driver()->sample_rate(&rate) != asio::kOk) return common::Error(driver_->error_text("ASIO getSampleRate"));
    // The rate is set only if it differs from the current one.
    if (rate != config.sample_rate && driver()->set_sample_rate(config.sample_rate) != asio::kOk) {
      return common::Error(driver_->error_text(fmt::format("ASIO setSampleRate {}", config.sample_rate)));
    }
    long min = 0, max = 0, preferred = 0, granularity = 0;
    if (driver()->buffer_size(&min, &max, &preferred, &granularity) != asio::kOk) {
      return common::Error(driver_->error_text("ASIO getBufferSize"));
    }
    // Without a size in the configuration the driver's preferred one is used.
    const long frames = config.buffer_frames ? static_cast<long>(*config.buffer_frames) : preferred;
    long inputs = 0, outputs = 0;
    if (driver()->channels(&inputs, &outputs) != asio::kOk) return common::Error(driver_->error_text("ASIO getChannels"));
    std::vector<asio::BufferInfo> infos;
    std::vector<long> types;
    // Direction doubles as the is_input flag, so outputs come first: a driver with 2 outputs and 2
    // inputs gives out 0, out 1, in 0, in 1.
    for (long direction = 0; direction < 2; ++direction) {
      for (long channel = 0; channel < (direction == 1 ? inputs : outputs); ++channel) {
        asio::ChannelInfo info;
        info.channel = channel;
        info.is_input = direction;
        if (driver()->channel_info(&info) != asio::kOk) return common::Error(driver_->error_text("ASIO getChannelInfo"));
        // One channel of an unsupported type refuses the whole driver, even if no stream would
        // reach that channel.
        KV_TRY(format_of(info.type));
        infos.push_back({direction, channel, {nullptr, nullptr}});
        types.push_back(info.type);
      }
    }
    // Static, so the table outlives every session and the driver may keep the pointer. The last
    // entry can stay null because message() does not claim support for time info.
    static asio::Callbacks callbacks = {&Session::buffer_switch, [](double) {}, &Session::message, nullptr};
    if (driver()->create_buffers(infos.data(), static_cast<long>(infos.size()), frames, &callbacks) != asio::kOk) {
      return common::Error(driver_->error_text("ASIO createBuffers"));
    }
    // The members change only after every driver call succeeded, so a failure leaves buffers_
    // empty and the next attach tries again.
    infos_ = std::move(infos);
    types_ = std::move(types);
    // Eight bytes is the widest sample, a 64-bit float, so the slice fits any format: 256 frames
    // of 4 channels take 8192 bytes.
    buffers_ = std::vector<std::byte>(std::size_t(frames) * infos_.size() * 8);
    frames_ = static_cast<std::uint32_t>(frames);
    rate_ = config.sample_rate;
    return common::ok();
  }

  // Stops the driver before its buffers go. Both vectors are emptied, so when the destructor
  // follows a detach the driver is not asked a second time.
  void dispose() {
    stop_driver();
    if (!infos_.empty() || !buffers_.empty()) driver()->dispose_buffers();
    infos_.clear();
    buffers_.clear();
  }

  common::Status start_driver() {
    if (running_) return common::ok();
    Session* idle = nullptr;
    // Claims the single playing place, and fails if another session holds it. The claim comes
    // before start() because buffer_switch finds its session through it, and the driver may call
    // back before start() returns.
    if (!g_running.compare_exchange_strong(idle, this)) return common::Error("another ASIO driver is playing");
    if (driver()->start() != asio::kOk) {
      // Gives the place back, or no session could play again.
      g_running.store(nullptr);
      return common::Error(driver_->error_text("ASIO start"));
    }
    running_ = true;
    return common::ok();
  }

  void stop_driver() {
    if (!running_) return;
    driver()->stop();  // returns once no callback runs
    running_ = false;
    // Cleared after the stop, so the last callbacks still find their session.
    g_running.store(nullptr);
  }

  // One half of the driver's buffers through a callback: interleaved in the buffer of this session.
  template <typename Callback>
  void run(Callback& callback, long half) {
    using Sample = typename SampleOf<Callback>::type;
    // Whether this is input is known at compile time from the callback's type, so each callback is
    // built with its own branch only.
    constexpr bool input = SampleOf<Callback>::input;
    const std::size_t channels = (input ? input_ : output_).channels;
    auto* slice = reinterpret_cast<Sample*>(buffers_.data());
    std::size_t channel = 0;
    if constexpr (input) {
      // Takes the first input channels in the driver's order, as many as the stream has, and
      // passes over the output entries.
      for (std::size_t i = 0; i < infos_.size() && channel < channels; ++i) {
        if (infos_[i].is_input) from_driver(infos_[i].buffers[half], types_[i], frames_, channels, channel++, slice);
      }
      callback(std::span<const Sample>(slice, frames_ * channels));
      return;
    }
    // The callback fills the whole slice first, and the loop below then spreads it over the
    // driver's channels.
    callback(std::span<Sample>(slice, frames_ * channels));
    for (std::size_t i = 0; i < infos_.size(); ++i) {
      if (infos_[i].is_input) continue;
      if (channel < channels) {
        to_driver(slice, channels, channel++, frames_, types_[i], infos_[i].buffers[half]);
      } else {
        // Output channels beyond the stream's are zeroed: a stereo stream on 8 outputs fills the
        // first two and silences the other six.
        std::memset(infos_[i].buffers[half], 0, frames_ * driver_sample_bytes(types_[i]));
      }
    }
  }

  // All-zero bytes mean silence in each supported type, signed integers and floats alike, so one
  // memset serves them all.
  void silence(long half) {
    for (std::size_t i = 0; i < infos_.size(); ++i) {
      if (!infos_[i].is_input) std::memset(infos_[i].buffers[half], 0, frames_ * driver_sample_bytes(types_[i]));
    }
  }

  // A driver message concerns both directions, so each attached stream with an error callback
  // hears it.
  void report(std::string_view text) {
    if (output_.error) output_.error(text);
    if (input_.error) input_.error(text);
  }

  LoadedDriver& driver() { return *driver_; }

  std::shared_ptr<LoadedDriver> driver_;
  std::mutex mutex_;
  std::vector<asio::BufferInfo> infos_;
  // Runs parallel to infos_: types_[i] is the sample type of the channel in infos_[i].
  std::vector<long> types_;
  std::vector<std::byte> buffers_;  // one interleaved slice
  // Frames in one half of the driver's buffers. Together with rate_ it is what a second stream is
  // compared with.
  std::uint32_t frames_ = 0;
  std::uint32_t rate_ = 0;
  // Whether this session has started the driver. Read and changed under the mutex, except in the
  // destructor.
  bool running_ = false;
  Side input_;
  Side output_;
};

// A handle on one direction of a session. It shares ownership, so the session and its driver live
// on even if the device object goes first, and its destructor frees the direction for another
// stream.
class AsioStream final : public Stream {
 public:
  AsioStream(std::shared_ptr<Session> session, bool input) : session_(std::move(session)), input_(input) {}
  ~AsioStream() override { session_->detach(input_); }
  common::Status play() override { return session_->set_playing(input_, true); }
  common::Status pause() override { return session_->set_playing(input_, false); }

 private:
  std::shared_ptr<Session> session_;
  bool input_;
};

// A device keeps one session for its whole life, so an output and an input stream built from it
// share the driver's buffers. It asks the driver about formats directly, without creating buffers.
class AsioDevice final : public Device {
 public:
  AsioDevice(std::string name, std::shared_ptr<LoadedDriver> driver)
      : name_(std::move(name)), driver_(std::move(driver)), session_(std::make_shared<Session>(driver_)) {}

  common::Result<std::string> name() const override { return name_; }
  common::Result<Config> default_output_config() const override { return config_for(false); }
  common::Result<std::vector<ConfigRange>> supported_output_configs() const override { return ranges_for(false); }
  common::Result<Config> default_input_config() const override { return config_for(true); }
  common::Result<std::vector<ConfigRange>> supported_input_configs() const override { return ranges_for(true); }

  common::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                              ErrorCallback error) const override {
    // The stream object is made only after a successful attach. Its destructor detaches the
    // direction, which after a refused attach would cut off the stream already there.
    KV_TRY(session_->attach(false, config, std::move(data), std::move(error)));
    return std::unique_ptr<Stream>(std::make_unique<AsioStream>(session_, false));
  }
  common::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                             ErrorCallback error) const override {
    KV_TRY(session_->attach(true, config, std::move(data), std::move(error)));
    return std::unique_ptr<Stream>(std::make_unique<AsioStream>(session_, true));
  }

 private:
  common::Result<Config> config_for(bool input) const {
    long inputs = 0, outputs = 0;
    if ((*driver_)->channels(&inputs, &outputs) != asio::kOk) return common::Error(driver_->error_text("ASIO getChannels"));
    const long count = input ? inputs : outputs;
    // A driver without channels in this direction gives an error, which ranges_for() turns into an
    // empty list and the host's search for a default device takes as unsuitable.
    if (count <= 0) return common::Error(input ? "the ASIO driver records nothing" : "the ASIO driver plays nothing");
    double rate = 0;
    if ((*driver_)->sample_rate(&rate) != asio::kOk) return common::Error(driver_->error_text("ASIO getSampleRate"));
    long min = 0, max = 0, preferred = 0, granularity = 0;
    if ((*driver_)->buffer_size(&min, &max, &preferred, &granularity) != asio::kOk) {
      return common::Error(driver_->error_text("ASIO getBufferSize"));
    }
    // The channel number stays 0, so the first channel's type stands for the whole direction.
    asio::ChannelInfo info;
    info.is_input = input;
    if ((*driver_)->channel_info(&info) != asio::kOk) return common::Error(driver_->error_text("ASIO getChannelInfo"));
    Config config;
    // The channel count is kept in 16 bits, so a larger number is capped instead of wrapping
    // around.
    config.channels = static_cast<std::uint16_t>(std::min<long>(count, 0xffff));
    config.sample_rate = static_cast<std::uint32_t>(rate);
    // The range is given only when the driver's limits make sense; otherwise the configuration's
    // buffer keeps its default.
    if (min > 0 && max >= min) config.buffer = BufferRange{std::uint32_t(min), std::uint32_t(max)};
    config.format = KV_TRY(format_of(info.type));
    return config;
  }

  common::Result<std::vector<ConfigRange>> ranges_for(bool input) const {
    auto config = config_for(input);
    if (!config.ok()) return std::vector<ConfigRange>();
    std::vector<ConfigRange> ranges;
    for (const double rate : kRates) {
      // The current rate is offered without asking, the others only if the driver says it can run
      // them. Each becomes a range whose two ends are equal.
      if (rate == config->sample_rate || (*driver_)->can_sample_rate(rate) == asio::kOk) {
        const auto hz = static_cast<std::uint32_t>(rate);
        ranges.push_back({config->channels, hz, hz, config->buffer, config->format});
      }
    }
    return ranges;
  }

  std::string name_;
  std::shared_ptr<LoadedDriver> driver_;
  std::shared_ptr<Session> session_;
};

class AsioHost final : public Host {
 public:
  // Every installed driver that opens, in the driver list's order.
  common::Result<DeviceList> devices() const override {
    DeviceList list;
    for (const auto& name : asio_driver_names()) {
      // A driver that fails to open is left out, so one broken installation does not hide the
      // rest.
      if (auto device = open_asio_device(name); device.ok()) list.push_back(std::move(device).value());
    }
    return list;
  }
  // The first driver that opens and plays.
  std::unique_ptr<Device> default_output_device() const override { return first(false); }
  std::unique_ptr<Device> default_input_device() const override { return first(true); }

 private:
  // Opening is not enough: the device must also give a default configuration for the wanted
  // direction. A rejected device is released before the next driver is tried, and null means that
  // none fits.
  static std::unique_ptr<Device> first(bool input) {
    for (const auto& name : asio_driver_names()) {
      auto device = open_asio_device(name);
      if (!device.ok()) continue;
      if ((input ? (*device)->default_input_config() : (*device)->default_output_config()).ok()) {
        return std::move(device).value();
      }
    }
    return nullptr;
  }
};

}  // namespace

// Loads and initialises the driver at once, while its buffers are created only when a stream is
// built.
common::Result<std::unique_ptr<Device>> open_asio_device(const std::string& name) {
  auto driver = KV_TRY(load_driver(name));
  return std::unique_ptr<Device>(std::make_unique<AsioDevice>(name, std::move(driver)));
}

std::unique_ptr<Host> asio_host() { return std::make_unique<AsioHost>(); }

}  // namespace platform::audio
