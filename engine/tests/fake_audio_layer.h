/*
 * Stands in for real audio hardware by answering device calls from plain structs that a test fills
 * in. FakeLayer creates hosts from their scripts, and hosts wrap device scripts in FakeDevice
 * objects that share the script with the test. Building a stream adds a FakeStreamRecord to the
 * device script; the stream handed to the engine holds the same record. The test then calls the
 * callbacks in that record and reads its flags, even after the engine has destroyed the stream. An
 * empty optional in a script generally means that the matching call fails.
 */
#pragma once
// A scripted audio device layer: hosts, devices and configurations as a test sets them, and streams the test
// drives by hand.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_device.h"

namespace engine::testing {

using namespace platform::audio;

// One built stream, as the test sees it.
struct FakeStreamRecord {
  StreamConfig config;
  bool is_output = true;
  // Only one of output and input is set, in line with is_output, and both are empty once the
  // stream is destroyed. Calling render() or feed() on the wrong kind, or after release,
  // dereferences an empty optional.
  std::optional<OutputCallback> output;
  std::optional<InputCallback> input;
  ErrorCallback error;
  bool playing = false;
  bool released = false;
  // Taken from the device script when the stream is built; changing the script afterwards does not
  // affect this stream.
  std::optional<std::string> play_error;

  // Calls the output callback with `samples` interleaved samples of type T and returns them.
  template <typename T>
  std::vector<T> render(std::size_t samples) {
    // The count covers all channels: 2 * 128 asks for 128 stereo frames. The buffer starts at
    // zero, so any other value was written by the callback.
    std::vector<T> data(samples, T{});
    // std::get throws if T is not the sample type the stream was built with, so a format mismatch
    // fails the test instead of misreading data.
    std::get<DataCallback<T>>(*output)(std::span<T>(data));
    return data;
  }
  template <typename T>
  void feed(std::vector<T> data) {
    std::get<DataCallback<const T>>(*input)(std::span<const T>(data));
  }
};

// Shared by the test and every FakeDevice made from it, so a change takes effect at the next call
// on the device.
struct FakeDeviceScript {
  std::optional<std::string> name;
  std::optional<Config> default_output;
  std::optional<std::vector<ConfigRange>> output_ranges;  // none: the list cannot be obtained
  std::optional<Config> default_input;
  std::optional<std::vector<ConfigRange>> input_ranges;
  // Fails output and input builds alike. The two play errors are separate, which lets a test break
  // only the input.
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
  std::optional<std::string> input_play_error;
  // In build order, outputs and inputs mixed. Entries stay after their streams are destroyed.
  std::vector<std::shared_ptr<FakeStreamRecord>> streams;

  // The last output or input stream built on this device.
  FakeStreamRecord& output_stream() { return find(true); }
  FakeStreamRecord& input_stream() { return find(false); }

 private:
  FakeStreamRecord& find(bool output) {
    // Searches from the newest back, so after a restart on the same device the current stream is
    // found and not a released one.
    for (auto it = streams.rbegin(); it != streams.rend(); ++it)
      if ((*it)->is_output == output) return **it;
    throw std::logic_error("no such stream");
  }
};

// A device with one output configuration: channels, rate (as a range of one), format, optional buffer range.
inline std::shared_ptr<FakeDeviceScript> output_device(std::string name, std::uint16_t channels = 2,
                                                       std::uint32_t rate = 48000,
                                                       SampleFormat format = SampleFormat::F32,
                                                       std::optional<BufferRange> buffer = std::nullopt) {
  auto script = std::make_shared<FakeDeviceScript>();
  script->name = std::move(name);
  script->default_output = Config{channels, rate, buffer, format};
  script->output_ranges = std::vector<ConfigRange>{{channels, rate, rate, buffer, format}};
  // An empty list, not an absent one: asking for input ranges succeeds and yields none.
  // default_input stays unset, so asking for the default input configuration fails.
  script->input_ranges = std::vector<ConfigRange>{};
  return script;
}

class FakeStream final : public Stream {
 public:
  explicit FakeStream(std::shared_ptr<FakeStreamRecord> record) : record_(std::move(record)) {}
  // Like a real stream, lets go of its callbacks (and whatever they own).
  ~FakeStream() override {
    record_->playing = false;
    record_->released = true;
    // The record outlives the stream in the device script. Without these resets it would keep
    // whatever the callbacks captured alive, and tests could not see the render being destroyed.
    record_->output.reset();
    record_->input.reset();
    record_->error = nullptr;
  }
  common::Status play() override {
    // On failure playing stays false, but the stream still exists and its owner has to destroy it.
    if (record_->play_error) return common::Error(*record_->play_error);
    record_->playing = true;
    return common::ok();
  }
  common::Status pause() override {
    record_->playing = false;
    return common::ok();
  }

 private:
  std::shared_ptr<FakeStreamRecord> record_;
};

class FakeDevice final : public Device {
 public:
  explicit FakeDevice(std::shared_ptr<FakeDeviceScript> script) : script_(std::move(script)) {}

  common::Result<std::string> name() const override {
    if (!script_->name) return common::Error("имя недоступно");
    return *script_->name;
  }
  common::Result<Config> default_output_config() const override {
    if (!script_->default_output) return common::Error("нет конфигурации вывода");
    return *script_->default_output;
  }
  common::Result<std::vector<ConfigRange>> supported_output_configs() const override {
    if (!script_->output_ranges) return common::Error("список конфигураций недоступен");
    return *script_->output_ranges;
  }
  common::Result<Config> default_input_config() const override {
    if (!script_->default_input) return common::Error("нет конфигурации ввода");
    return *script_->default_input;
  }
  common::Result<std::vector<ConfigRange>> supported_input_configs() const override {
    if (!script_->input_ranges) return common::Error("список конфигураций ввода недоступен");
    return *script_->input_ranges;
  }
  common::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                              ErrorCallback error) const override {
    auto record = std::make_shared<FakeStreamRecord>();
    record->output = std::move(data);
    return build(config, std::move(record), std::move(error));
  }
  common::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                             ErrorCallback error) const override {
    auto record = std::make_shared<FakeStreamRecord>();
    record->is_output = false;
    record->input = std::move(data);
    return build(config, std::move(record), std::move(error));
  }

 private:
  common::Result<std::unique_ptr<Stream>> build(const StreamConfig& config, std::shared_ptr<FakeStreamRecord> record,
                                                ErrorCallback error) const {
    // Returns before the record is added, so a failed build leaves nothing in streams and the
    // callbacks are destroyed with the record.
    if (script_->build_error) return common::Error(*script_->build_error);
    record->config = config;
    record->error = std::move(error);
    record->play_error = record->is_output ? script_->play_error : script_->input_play_error;
    // The script's copy is stored first, because the next line moves the pointer into the stream.
    script_->streams.push_back(record);
    return std::unique_ptr<Stream>(std::make_unique<FakeStream>(std::move(record)));
  }

  std::shared_ptr<FakeDeviceScript> script_;
};

using DeviceScripts = std::vector<std::shared_ptr<FakeDeviceScript>>;

struct FakeHostScript {
  // An empty list means a host with no devices; an absent one makes devices() return an error.
  std::optional<DeviceScripts> devices = DeviceScripts{};  // none: enumeration fails
  // Independent of the list above: a default need not appear there, and null means the host has
  // none.
  std::shared_ptr<FakeDeviceScript> default_output;
  std::shared_ptr<FakeDeviceScript> default_input;
};

class FakeHost final : public Host {
 public:
  explicit FakeHost(FakeHostScript script) : script_(std::move(script)) {}
  common::Result<DeviceList> devices() const override {
    if (!script_.devices) return common::Error("перечисление не удалось");
    DeviceList list;
    // Each call creates new device objects over the same scripts, so streams built through any of
    // them end up in one place.
    for (const auto& device : *script_.devices) list.push_back(std::make_unique<FakeDevice>(device));
    return list;
  }
  std::unique_ptr<Device> default_output_device() const override { return wrap(script_.default_output); }
  std::unique_ptr<Device> default_input_device() const override { return wrap(script_.default_input); }

 private:
  static std::unique_ptr<Device> wrap(const std::shared_ptr<FakeDeviceScript>& script) {
    return script ? std::make_unique<FakeDevice>(script) : nullptr;
  }
  FakeHostScript script_;
};

// The system's host names ("JACK" and "ALSA" here, "ASIO" and "WASAPI" on Windows), which the fake layer's hosts
// carry, so that its driver host is the one the backend knows.
inline const std::string kDriver{platform::audio::kDriverHost};
inline const std::string kSystem{platform::audio::kSystemHost};

// A name in other letter cases: "jack", "Jack".
inline std::string lower(std::string name) {
  // Changes ASCII letters only; other bytes pass through as they are.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name;
}
inline std::string capitalized(std::string name) {
  name = lower(std::move(name));
  // Shifts the first byte as a letter from a to z, so the name must begin with an ASCII letter:
  // "JACK" becomes "jack" and then "Jack".
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// The driver host and the system host with whatever the test puts in them.
class FakeLayer final : public DeviceLayer {
 public:
  FakeHostScript driver;
  FakeHostScript system;
  // Separate from the devices in the driver script; filling one does not fill the other.
  std::optional<std::vector<std::string>> drivers = std::vector<std::string>{};  // none: the list fails

  std::vector<std::string> host_names() const override { return {kDriver, kSystem}; }
  common::Result<std::unique_ptr<Host>> host(std::string_view name) const override {
    // The host gets a copy of the script as it is now. Later changes to the device list or
    // defaults reach only hosts created afterwards, while changes inside a device script are seen
    // at once through the shared pointer.
    if (name == kDriver) return std::unique_ptr<Host>(std::make_unique<FakeHost>(driver));
    if (name == kSystem) return std::unique_ptr<Host>(std::make_unique<FakeHost>(system));
    // Names are compared exactly, so a host name in other letter cases has to be matched to the
    // listed spelling before it gets here.
    return common::Error("нет такого драйвера");
  }
  common::Result<std::vector<std::string>> driver_names() const override {
    if (!drivers) return common::Error("список драйверов недоступен");
    return *drivers;
  }
};

}  // namespace engine::testing
