// The Windows device layer for real: wine here has no sound device, so the paths without one are what runs.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/audio_device.h"
#include "platform/win32/audio_hosts.h"

namespace platform::audio {
namespace {

TEST(WindowsAudio, HostsAreAsioThenWasapi) {
  EXPECT_EQ(system_layer().host_names(), (std::vector<std::string>{"ASIO", "WASAPI"}));
  EXPECT_FALSE(system_layer().host("JACK").ok());
  EXPECT_TRUE(system_layer().driver_names().ok());
}

TEST(WindowsAudio, AsioDriversComeFromTheRegistryInItsOrder) {
  HKEY root = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                            nullptr),
            ERROR_SUCCESS);
  const auto before = asio_driver_names();
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, L"Kelvane Test Драйвер", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  const auto after = asio_driver_names();
  RegDeleteKeyW(root, L"Kelvane Test Драйвер");
  RegCloseKey(root);
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), "Kelvane Test Драйвер"), after.end());
}

TEST(WindowsAudio, WasapiListsEndpointsAndTheirDefaults) {
  auto host = system_layer().host("WASAPI");
  ASSERT_TRUE(host.ok()) << host.error().chain();
  auto devices = (*host)->devices();
  ASSERT_TRUE(devices.ok()) << devices.error().chain();
  auto output = (*host)->default_output_device();
  if (output == nullptr) {
    // No sound device: nothing plays, nothing is listed as playing.
    for (const auto& device : *devices) EXPECT_FALSE(device->default_output_config().ok());
    return;
  }
  auto config = output->default_output_config();
  ASSERT_TRUE(config.ok()) << config.error().chain();
  EXPECT_GT(config->channels, 0);
  EXPECT_GT(config->sample_rate, 0u);
  EXPECT_FALSE(output->default_input_config().ok()) << "an output endpoint records nothing";
}

}  // namespace
}  // namespace platform::audio
