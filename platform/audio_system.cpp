/*
 * Offers JACK and ALSA through one device layer shared by the whole process. A host name must
 * match exactly to reach its factory, and driver names come from JACK alone.
 */
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include "platform/audio_hosts.h"

namespace platform::audio {
namespace {

void silent_jack(const char*) {}
void silent_alsa(const char*, int, const char*, int, const char*, ...) {}

class SystemLayer final : public DeviceLayer {
 public:
  // These handlers are global to the process, so other code using either library is silenced too.
  SystemLayer() {
    // The libraries' own complaints (no server, no card) would bury our messages.
    jack_set_error_function(&silent_jack);
    jack_set_info_function(&silent_jack);
    snd_lib_error_set_handler(&silent_alsa);
  }

  std::vector<std::string> host_names() const override { return {std::string(kJack), std::string(kAlsa)}; }

  common::Result<std::unique_ptr<Host>> host(std::string_view name) const override {
    if (name == kJack) return jack_host();
    if (name == kAlsa) return alsa_host();
    return common::Error::format("драйвер «{}» недоступен", name);
  }

  common::Result<std::vector<std::string>> driver_names() const override { return jack_device_names(); }
};

}  // namespace

const DeviceLayer& system_layer() {
  // Built on the first call, so the libraries keep their own handlers until then.
  static const SystemLayer layer;
  return layer;
}

}  // namespace platform::audio
