/*
 * Checks how hosts, devices, rates and buffer sizes are chosen, using a scripted FakeLayer in
 * place of real hardware. In the scripts an empty list and a reset optional differ: the first
 * means nothing is there, the second that the query fails. Error texts are compared whole, with
 * their context, so a change of wording shows up here. The first tests cover host names, the
 * ResolveTest fixture covers the choice of a stream configuration, and the rest cover the lists
 * for display and the channel pair.
 */
#include "engine/backend.h"

#include <gtest/gtest.h>

#include "engine/tests/fake_audio_layer.h"

namespace engine::backend {
namespace {

using engine::testing::FakeLayer;
using engine::testing::kDriver;
using engine::testing::kSystem;
using engine::testing::capitalized;
using engine::testing::lower;
using engine::testing::output_device;
using platform::audio::BufferRange;
using platform::audio::ConfigRange;
using platform::audio::SampleFormat;

// Gives a fixed text on success, so a call that should have failed shows up as a plain mismatch
// instead of reading an error that is not there.
std::string error_of(const auto& result) { return result.ok() ? "(no error)" : result.error().chain(); }

struct HostCase {
  std::string requested;
  std::string expected;  // canonical name, or the whole error
};

// Only letter case is forgiven. A trailing blank makes a different name, an empty request does not
// mean a default, and the error quotes the request as given beside the hosts that exist.
TEST(FindHost, MatchesCanonicalNamesIgnoringAsciiCase) {
  FakeLayer layer;
  const HostCase cases[] = {
      {lower(kSystem), kSystem},
      {capitalized(kSystem), kSystem},
      {kSystem, kSystem},
      {lower(kDriver), kDriver},
      {kDriver + " ", "драйвер «" + kDriver + " » недоступен (есть: " + kDriver + ", " + kSystem + ")"},
      {"", "драйвер «» недоступен (есть: " + kDriver + ", " + kSystem + ")"},
      {"CoreAudio", "драйвер «CoreAudio» недоступен (есть: " + kDriver + ", " + kSystem + ")"},
  };
  for (const auto& c : cases) {
    auto found = find_host(c.requested, layer);
    EXPECT_EQ(found.ok() ? found->name : found.error().chain(), c.expected) << c.requested;
  }
}

TEST(HostNames, AreTheLayersInOrder) {
  FakeLayer layer;
  EXPECT_EQ(host_names(layer), (std::vector<std::string>{kDriver, kSystem}));
}

// GoogleTest builds a new fixture for each test, so devices scripted in one never reach the next.
class ResolveTest : public ::testing::Test {
 protected:
  common::Result<Resolved> resolve_with(AudioSettings settings) { return resolve(settings, layer); }
  FakeLayer layer;
};

// An empty device name asks for the default. On the driver host that is the first device with
// output: one with no output ranges and one whose ranges cannot be read are both passed over.
TEST_F(ResolveTest, DefaultDriverDeviceSkipsDevicesWithoutOutput) {
  auto silent = output_device("capture-only");
  silent->output_ranges = std::vector<ConfigRange>{};
  auto broken = output_device("broken");
  broken->output_ranges.reset();
  layer.driver.devices = {{silent, broken, output_device("system", 2, 48000)}};

  auto resolved = resolve_with({lower(kDriver), "", std::nullopt, std::nullopt});
  ASSERT_TRUE(resolved.ok()) << error_of(resolved);
  EXPECT_EQ(resolved->host, kDriver);
  EXPECT_EQ(resolved->name, "system");
  EXPECT_EQ(resolved->format_name, "F32");
  EXPECT_EQ(resolved->config, (StreamConfig{2, 48000, std::nullopt}));
  // No buffer size was requested and none is known, so the reported configuration is the same as
  // the one to open.
  EXPECT_EQ(resolved->reported, resolved->config);
}

TEST_F(ResolveTest, DeviceSelectionFailures) {
  layer.driver.devices = {{output_device("system")}};
  // Unlike host names, device names are matched with their case: "System" does not find "system".
  EXPECT_EQ(error_of(resolve_with({kDriver, "System", {}, {}})), "устройство «System» не найдено");
  EXPECT_EQ(error_of(resolve_with({kSystem, "", {}, {}})), "нет устройства вывода по умолчанию");

  layer.driver.devices = engine::testing::DeviceScripts{};
  EXPECT_EQ(error_of(resolve_with({kDriver, "", {}, {}})), "нет устройства вывода по умолчанию");

  // A failed enumeration is reported as such only when a device was named; a request for the
  // default ends in the same error as an empty list.
  layer.driver.devices.reset();
  EXPECT_EQ(error_of(resolve_with({kDriver, "system", {}, {}})),
            "не удалось получить список устройств: перечисление не удалось");
  EXPECT_EQ(error_of(resolve_with({kDriver, "", {}, {}})), "нет устройства вывода по умолчанию");
}

// The unreadable name at the head of the list must not stop the search for a later device. A
// device without output counts as not found even though its name matches.
TEST_F(ResolveTest, NamedDeviceMustOfferOutputAndHaveAReadableName) {
  auto nameless = output_device("");
  nameless->name.reset();
  auto input_only = output_device("mic");
  input_only->output_ranges = std::vector<ConfigRange>{};
  layer.system.devices = {{nameless, input_only, output_device("hw:1", 4)}};

  EXPECT_EQ(error_of(resolve_with({kSystem, "mic", {}, {}})), "устройство «mic» не найдено");
  auto resolved = resolve_with({kSystem, "hw:1", {}, {}});
  ASSERT_TRUE(resolved.ok()) << error_of(resolved);
  EXPECT_EQ(resolved->config.channels, 4);
}

// The system host takes its own default device instead of searching the list, and an unreadable
// name becomes an empty one without failing the request.
TEST_F(ResolveTest, SystemDefaultDeviceWithUnreadableName) {
  layer.system.default_output = output_device("default");
  layer.system.default_output->name.reset();
  auto resolved = resolve_with({kSystem, "", {}, {}});
  ASSERT_TRUE(resolved.ok()) << error_of(resolved);
  EXPECT_EQ(resolved->host, kSystem);
  EXPECT_EQ(resolved->name, "");
}

// Having no configuration and having one with zero channels are separate failures with separate
// texts.
TEST_F(ResolveTest, ConfigurationFailures) {
  auto no_config = output_device("a");
  no_config->default_output.reset();
  auto no_channels = output_device("b", 0);
  layer.driver.devices = {{no_config, no_channels}};
  EXPECT_EQ(error_of(resolve_with({kDriver, "a", {}, {}})),
            "устройство не отдаёт конфигурацию вывода: нет конфигурации вывода");
  EXPECT_EQ(error_of(resolve_with({kDriver, "b", {}, {}})), "у устройства нет выходных каналов");
}

TEST_F(ResolveTest, RequestedRates) {
  auto device = output_device("card", 2, 48000, SampleFormat::I32, BufferRange{64, 2048});
  device->output_ranges = std::vector<ConfigRange>{
      {2, 44100, 44100, BufferRange{128, 128}, SampleFormat::F32},  // other format
      {4, 44100, 44100, BufferRange{128, 128}, SampleFormat::I32},  // other channel count
      {2, 32000, 96000, BufferRange{256, 256}, SampleFormat::I32},
  };
  layer.system.devices = {{device}};

  // The default rate keeps the default configuration, whose buffer range of 64 to 2048 names no
  // single size. Taking the third range, which also covers 48000, would have reported 256.
  auto same = resolve_with({kSystem, "card", 48000u, std::nullopt});  // not listed, but the default
  ASSERT_TRUE(same.ok()) << error_of(same);
  EXPECT_EQ(same->config.sample_rate, 48000u);
  EXPECT_EQ(same->reported.buffer_frames, std::nullopt);

  // All three ranges cover 44100, but only the third also has the device's format and channel
  // count. Its fixed size of 256 is reported, while the stream is still opened without a size
  // because none was requested.
  auto other = resolve_with({kSystem, "card", 44100u, std::nullopt});
  ASSERT_TRUE(other.ok()) << error_of(other);
  EXPECT_EQ(other->config, (StreamConfig{2, 44100, std::nullopt}));
  EXPECT_EQ(other->reported, (StreamConfig{2, 44100, 256u}));  // the matching range's buffer
  EXPECT_EQ(other->format, SampleFormat::I32);

  EXPECT_EQ(error_of(resolve_with({kSystem, "card", 192000u, std::nullopt})), "устройство не поддерживает 192000 Гц");
  // When the ranges cannot be read, a rate other than the default cannot be confirmed and is
  // refused.
  device->output_ranges.reset();
  layer.system.default_output = device;
  EXPECT_EQ(error_of(resolve_with({kSystem, "", 44100u, std::nullopt})), "устройство не поддерживает 44100 Гц");
}

// The reported size is what the user is told; the opened size is what the stream is asked for,
// with none leaving the choice to the device.
struct BufferCase {
  std::optional<BufferRange> range;
  std::optional<std::uint32_t> requested;
  std::optional<std::uint32_t> reported;
  std::optional<std::uint32_t> opened;
};

TEST_F(ResolveTest, BufferSizes) {
  // A request is brought into the range: 10 becomes 64 and 4096 becomes 2048. Without a request a
  // size is reported only if the range allows just one, as 256 to 256 does, and even then it is
  // not asked for when opening.
  const BufferCase cases[] = {
      {BufferRange{64, 2048}, 10u, 64u, 64u},
      {BufferRange{64, 2048}, 4096u, 2048u, 2048u},
      {BufferRange{64, 2048}, 256u, 256u, 256u},
      {std::nullopt, 100u, 100u, 100u},
      {BufferRange{256, 256}, std::nullopt, 256u, std::nullopt},
      {BufferRange{64, 2048}, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {BufferRange{512, 128}, 1000u, 1000u, 1000u},  // an inverted range states nothing
      {BufferRange{512, 128}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    layer.driver.devices = {{output_device("system", 2, 48000, SampleFormat::F32, c.range)}};
    auto resolved = resolve_with({kDriver, "", std::nullopt, c.requested});
    ASSERT_TRUE(resolved.ok()) << error_of(resolved);
    // The requested size identifies the failing case in the message; 0 stands for no request.
    EXPECT_EQ(resolved->reported.buffer_frames, c.reported) << c.requested.value_or(0);
    EXPECT_EQ(resolved->config.buffer_frames, c.opened) << c.requested.value_or(0);
  }
}

TEST(DeviceNames, DriverHostListsTheDriversWithoutOpeningThem) {
  FakeLayer layer;
  layer.drivers = {{"system", "other"}};
  // Proves that the names come from the driver list: had the devices been enumerated, the failure
  // would have left the result empty.
  layer.driver.devices.reset();  // enumerating would fail
  for (const std::string& host : {lower(kDriver), kDriver, capitalized(kDriver)})
    EXPECT_EQ(device_names(host, layer), (std::vector<std::string>{"system", "other"})) << host;
  layer.drivers.reset();
  EXPECT_TRUE(device_names(kDriver, layer).empty());
}

// This function has no way to report an error, so an unknown host and a failed enumeration both
// give an empty list.
TEST(DeviceNames, OtherHostsListTheirOutputDevices) {
  FakeLayer layer;
  auto input_only = output_device("mic");
  input_only->output_ranges = std::vector<ConfigRange>{};
  layer.system.devices = {{output_device("default"), input_only, output_device("hw:0")}};
  EXPECT_EQ(device_names(lower(kSystem), layer), (std::vector<std::string>{"default", "hw:0"}));
  EXPECT_TRUE(device_names("nothing", layer).empty());
  layer.system.devices.reset();
  EXPECT_TRUE(device_names(kSystem, layer).empty());
}

TEST(OutputDevices, ListsEveryOutputDeviceForDisplay) {
  FakeLayer layer;
  // A device with neither a readable name nor a default configuration is still listed, with
  // question marks for texts and zeros for numbers.
  auto unconfigured = output_device("");
  unconfigured->name.reset();
  unconfigured->default_output.reset();
  layer.system.devices = {{output_device("hw:0", 8, 44100, SampleFormat::I16, BufferRange{32, 4096}), unconfigured}};

  auto devices = output_devices(capitalized(kSystem), layer);
  ASSERT_TRUE(devices.ok()) << error_of(devices);
  // Asserted rather than expected, because the lines below index both entries.
  ASSERT_EQ(devices->size(), 2u);
  const auto& card = (*devices)[0];
  EXPECT_EQ(card.host, kSystem);
  EXPECT_EQ(card.name, "hw:0");
  EXPECT_EQ(card.format, "I16");
  EXPECT_EQ(card.buffer_range, std::pair(32u, 4096u));
  EXPECT_EQ(card.sample_rate, 44100u);
  EXPECT_EQ(card.channels, 8);
  const auto& unknown = (*devices)[1];
  EXPECT_EQ(unknown.name, "?");
  EXPECT_EQ(unknown.format, "?");
  EXPECT_EQ(unknown.buffer_range, std::nullopt);
  EXPECT_EQ(unknown.sample_rate, 0u);
  EXPECT_EQ(unknown.channels, 0);
}

// Unlike device_names, this call tells an empty host, which succeeds with no entries, from an
// unknown host or a failed enumeration, which return errors.
TEST(OutputDevices, EmptyHostAndFailures) {
  FakeLayer layer;
  auto empty = output_devices(kDriver, layer);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(error_of(output_devices("CoreAudio", layer)),
            "драйвер «CoreAudio» недоступен (есть: " + kDriver + ", " + kSystem + ")");
  layer.driver.devices.reset();
  EXPECT_EQ(error_of(output_devices(kDriver, layer)), "не удалось получить список устройств: перечисление не удалось");
}

// The first channel is twice the pair, limited to the last two channels: pair 3 of 8 channels
// starts at 6, but of 4 channels at 2, and pair 1 of 3 channels at 1. Devices with one channel or
// none give 0, and even the largest 64-bit pair must end on the last two.
TEST(PairOffset, LimitsThePairToTheDevice) {
  struct Case {
    std::uint32_t channels;
    std::uint64_t pair;
    std::uint32_t first;
  };
  const Case cases[] = {{2, 0, 0}, {2, 5, 0}, {8, 3, 6}, {4, 3, 2}, {1, 0, 0}, {0, 7, 0}, {3, 1, 1},
                        {8, UINT64_MAX, 6}};
  for (const auto& c : cases) EXPECT_EQ(pair_offset(c.channels, c.pair), c.first) << c.channels << " " << c.pair;
}

}  // namespace
}  // namespace engine::backend
