// The Windows device layer for real: wine here has no sound device, so the paths without one are what runs.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio_device.h"
#include "platform/dynamic_library.h"
#include "platform/win32/audio_hosts.h"
#include "platform/win32/system_error.h"
#include "platform/win32/tests/pe_exports.h"

namespace platform::audio {
namespace {

// The names are compared as a whole list, so their order counts as well. An unknown host name
// gives a failed result, while the list of drivers succeeds even where none is installed.
TEST(WindowsAudio, HostsAreAsioThenWasapi) {
  EXPECT_EQ(system_layer().host_names(), (std::vector<std::string>{"ASIO", "WASAPI"}));
  EXPECT_FALSE(system_layer().host("JACK").ok());
  EXPECT_TRUE(system_layer().driver_names().ok());
}

TEST(WindowsAudio, AsioDriversComeFromTheRegistryInItsOrder) {
  HKEY root = nullptr;
  // This opens the key when it exists and makes it otherwise, so the count taken next starts from
  // a key that is there. The test needs write access to HKEY_LOCAL_MACHINE.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                            nullptr),
            ERROR_SUCCESS);
  const auto before = asio_driver_names();
  HKEY made = nullptr;
  // The new subkey gets no CLSID value: a driver is listed by the name of its subkey alone,
  // whether or not it could be opened. The Cyrillic part checks that the name comes back as UTF-8.
  ASSERT_EQ(RegCreateKeyExW(root, L"Kelvane Test Драйвер", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  const auto after = asio_driver_names();
  // The subkey goes before the checks, so it is gone whatever they find.
  RegDeleteKeyW(root, L"Kelvane Test Драйвер");
  RegCloseKey(root);
  // Comparing with the earlier count keeps the test independent of drivers the machine already
  // has.
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), "Kelvane Test Драйвер"), after.end());
}

TEST(WindowsAudio, WasapiListsEndpointsAndTheirDefaults) {
  auto host = system_layer().host("WASAPI");
  ASSERT_TRUE(host.ok()) << host.error().chain();
  auto devices = (*host)->devices();
  ASSERT_TRUE(devices.ok()) << devices.error().chain();
  // A null pointer here means that there is no default output, which is a valid outcome and not an
  // error.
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

// Installs a driver under HKLM\SOFTWARE\ASIO with its class and in-process server, and removes it again.
class InstalledDriver {
 public:
  // Members are initialised before the body runs, so the keys are built from name_ and clsid_ and
  // not from the moved-from parameters. An empty server path skips the class entry altogether,
  // which gives the tests a driver without an in-process server.
  InstalledDriver(std::wstring name, std::wstring clsid, const std::filesystem::path& server)
      : name_(std::move(name)), clsid_(std::move(clsid)) {
    set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\" + name_, L"CLSID", clsid_);
    // A null value name writes the key's default value, which is where COM looks for the path of
    // an in-process server.
    if (!server.empty()) set(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid_ + L"\\InprocServer32", nullptr, server.wstring());
  }
  // Runs when the scope ends, also when an ASSERT leaves the test early. The results are ignored,
  // so a key that was never made, as with an empty server path, does no harm.
  ~InstalledDriver() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\ASIO\\" + name_).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsid_).c_str());
  }
  // A copy would delete the same keys a second time, and while the other object still counts on
  // them.
  InstalledDriver(const InstalledDriver&) = delete;
  InstalledDriver& operator=(const InstalledDriver&) = delete;

 private:
  // ASSERT_EQ needs a function returning void and leaves only this one: after a failure the
  // constructor and the test still go on, with the failure recorded.
  static void set(HKEY root, const std::wstring& key, const wchar_t* value, const std::wstring& text) {
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr), ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null, as REG_SZ expects: a text of 2
    // characters is (2 + 1) * 2 = 6 bytes.
    RegSetValueExW(made, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(made);
  }
  std::wstring name_;
  std::wstring clsid_;
};

constexpr const wchar_t* kTestClassId = L"{5E3C1A52-6B2F-4C8E-9A41-7D0E2B6F1C93}";

// Windows finds an in-process server's entry by its plain name; a 32-bit __stdcall function is exported as
// "DllGetClassObject@12" unless the build says otherwise. This tree's test driver, and the 32-bit tree's when
// scripts/test names it (its programs run only where the 32-bit wine does).
TEST(WindowsAudio, TheTestDriverExportsItsEntriesUndecorated) {
  std::vector<std::filesystem::path> drivers = {KELVANE_WIN32_ASIO_DRIVER};
  if (const char* x86_tree = std::getenv("KELVANE_WINDOWS32_BUILD_DIR"))
    drivers.push_back(std::filesystem::path(x86_tree) / "platform" / "kelvane_asio_test_driver.dll");
  for (const auto& driver : drivers) {
    SCOPED_TRACE(driver.string());
    ASSERT_TRUE(std::filesystem::exists(driver));
    // The names are read from the file without loading it, so a 32-bit driver can be checked from
    // a 64-bit test program too.
    auto names = platform::testing::export_names(driver);
    // Sorted to match the expected list, which is alphabetical. Comparing whole lists also catches
    // an export too many.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DllGetClassObject", "kelvane_test_played", "kelvane_test_switches"}));
  }
}

TEST(WindowsAudio, AsioDriverPlaysAndRecordsThroughOneSetOfBuffers) {
  // Declared first and so destroyed last: the registration outlasts the device and its streams.
  const InstalledDriver installed(L"Kelvane Test ASIO", kTestClassId, KELVANE_WIN32_ASIO_DRIVER);
  // Windows loads a DLL once per process, so these functions see the state of the same driver that
  // the device opens through its registration.
  auto driver_module = DynamicLibrary::open(KELVANE_WIN32_ASIO_DRIVER);
  ASSERT_TRUE(driver_module.ok()) << driver_module.error().chain();
  const auto played = reinterpret_cast<long (*)(float*, long)>(*driver_module->symbol("kelvane_test_played"));
  const auto switches = reinterpret_cast<long (*)()>(*driver_module->symbol("kelvane_test_switches"));

  auto device = open_asio_device("Kelvane Test ASIO");
  ASSERT_TRUE(device.ok()) << device.error().chain();
  EXPECT_EQ(*(*device)->name(), "Kelvane Test ASIO");
  auto config = (*device)->default_output_config();
  ASSERT_TRUE(config.ok()) << config.error().chain();
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->buffer, (BufferRange{64, 1024}));
  EXPECT_EQ(config->format, SampleFormat::F32);
  auto ranges = (*device)->supported_output_configs();
  ASSERT_TRUE(ranges.ok());
  ASSERT_EQ(ranges->size(), 2u);
  EXPECT_EQ((*ranges)[0].min_rate, 44100u);
  EXPECT_EQ((*ranges)[1].max_rate, 48000u);

  // The callbacks hold references to these three, so they are declared before the streams and
  // outlive them on an early return as well.
  std::mutex mutex;
  std::vector<float> recorded;
  std::atomic<int> errors{0};
  // 2 channels, 48000 Hz and 128 frames, which lies inside the range of 64 to 1024 reported above.
  // One buffer is therefore 128 * 2 = 256 samples.
  auto input = (*device)->build_input_stream(
      {2, 48000, 128},
      DataCallback<const float>([&](std::span<const float> slice) {
        std::lock_guard lock(mutex);
        // Each call replaces the samples of the one before, so the last recorded buffer is what
        // remains.
        recorded.assign(slice.begin(), slice.end());
      }),
      [&](std::string_view) { ++errors; });
  ASSERT_TRUE(input.ok()) << input.error().chain();
  auto output = (*device)->build_output_stream(
      {2, 48000, 128},
      DataCallback<float>([](std::span<float> slice) {
        // Even indices are the first channel and odd ones the second. The two values differ, so
        // swapped channels would show, and both are exact in a float, so they can be compared with
        // ==.
        for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = i % 2 == 0 ? 0.25f : -0.5f;
      }),
      [&](std::string_view) { ++errors; });
  ASSERT_TRUE(output.ok()) << output.error().chain();
  EXPECT_FALSE((*device)->build_output_stream({2, 48000, 128}, DataCallback<float>([](std::span<float>) {}), nullptr).ok())
      << "one output stream per driver";

  ASSERT_TRUE((*input)->play().ok());
  ASSERT_TRUE((*output)->play().ok());
  // Switches are counted from here, because the clock may already have moved on before this point.
  // The deadline turns a stopped clock into a failure and not an endless loop.
  const long start = switches();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (switches() < start + 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(switches(), start + 5) << "the driver's clock did not run";
  // The output goes last: the driver goes on recording without it, and a half it played then would be silence.
  input->reset();
  output->reset();

  std::vector<float> out(256);
  ASSERT_EQ(played(out.data(), 256), 256);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 2 == 0 ? 0.25f : -0.5f) << i;
  std::lock_guard lock(mutex);
  ASSERT_EQ(recorded.size(), 256u);
  // Within a frame the second channel lies 0.5 above the first, and the next frame lies 1.0
  // higher: samples of 3.0, 3.5, 4.0 would give 0.5 and 1.0.
  EXPECT_EQ(recorded[1] - recorded[0], 0.5f) << "channels interleaved in order";
  EXPECT_EQ(recorded[2] - recorded[0], 1.0f) << "one frame after the other";
  EXPECT_EQ(errors.load(), 0);
}

TEST(WindowsAudio, AsioDriversThatDoNotOpenSayWhy) {
  EXPECT_EQ(open_asio_device("Kelvane Absent").error().chain(), "ASIO driver «Kelvane Absent» is not installed");
  {
    const InstalledDriver broken(L"Kelvane Broken", L"{00000000-1111-2222-3333-444444444444}", {});
    EXPECT_EQ(open_asio_device("Kelvane Broken").error().chain(), "ASIO driver «Kelvane Broken» has no in-process server");
    // This driver has no server either, yet the error names the class id: the id is checked before
    // the server is looked up.
    const InstalledDriver malformed(L"Kelvane Malformed", L"not a class id", {});
    EXPECT_EQ(open_asio_device("Kelvane Malformed").error().chain(),
              "ASIO driver «Kelvane Malformed» has a malformed class id");
    // Listed without being opened; left out of the devices, which are the drivers that open.
    const auto names = system_layer().driver_names();
    ASSERT_TRUE(names.ok());
    EXPECT_NE(std::find(names->begin(), names->end(), "Kelvane Broken"), names->end());
    auto host = system_layer().host("ASIO");
    ASSERT_TRUE(host.ok()) << host.error().chain();
    auto devices = (*host)->devices();
    ASSERT_TRUE(devices.ok());
    for (const auto& device : *devices) EXPECT_NE(*device->name(), "Kelvane Broken");
  }
  const InstalledDriver missing_file(L"Kelvane Missing", L"{00000000-1111-2222-3333-555555555555}",
                                     "C:\\nowhere\\driver.dll");
  // Only the start is compared, as the rest of the message depends on why the file could not be
  // loaded.
  const auto error = open_asio_device("Kelvane Missing").error().chain();
  EXPECT_TRUE(error.starts_with("ASIO driver «Kelvane Missing»: ")) << error;
}

}  // namespace
}  // namespace platform::audio
