// The Windows device layer: the hosts "ASIO" and "WASAPI", in that order.

#include <windows.h>

#include "platform/audio_device.h"
#include "platform/win32/audio_hosts.h"
#include "platform/win32/system_error.h"

namespace platform::audio {
namespace {

// A name listed in host_names() needs its own branch in host(), since a name that matches neither
// constant ends in the error.
class SystemLayer final : public DeviceLayer {
 public:
  std::vector<std::string> host_names() const override { return {std::string(kAsio), std::string(kWasapi)}; }
  common::Result<std::unique_ptr<Host>> host(std::string_view name) const override {
    if (name == kAsio) return asio_host();
    if (name == kWasapi) return wasapi_host();
    return common::Error::format("драйвер «{}» недоступен", name);
  }
  common::Result<std::vector<std::string>> driver_names() const override { return asio_driver_names(); }
};

}  // namespace

// Takes the name of each readable subkey as a driver name. A missing key gives an empty list, not
// an error.
std::vector<std::string> asio_driver_names() {
  std::vector<std::string> names;
  HKEY drivers = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_READ, &drivers) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Set again on each pass because the call overwrites it with the name's length: after a
    // 4-letter name, 4 would be the next capacity.
    DWORD length = 256;
    const LSTATUS status = RegEnumKeyExW(drivers, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_SUCCESS) names.push_back(win32::utf8(std::wstring_view(name, length)));
  }
  RegCloseKey(drivers);
  return names;
}

// Built on the first call and kept until the program exits, so callers may hold the reference.
const DeviceLayer& system_layer() {
  static const SystemLayer layer;
  return layer;
}

}  // namespace platform::audio
