// The system device layer's JACK host against the running server.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio_device.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

using namespace platform::audio;

// Gives back null for every kind of failure: no JACK host, no device list, or no device of that
// name. A device whose name cannot be read is passed over. The match is moved out of the list, so
// the caller owns it after the list is gone.
std::unique_ptr<Device> find_device(const std::string& name) {
  auto host = system_layer().host(kJack);
  if (!host.ok()) return nullptr;
  auto devices = (*host)->devices();
  if (!devices.ok()) return nullptr;
  for (auto& device : *devices)
    if (auto n = device->name(); n.ok() && *n == name) return std::move(device);
  return nullptr;
}

TEST(JackLayer, DescribesAClientAsADevice) {
  KELVANE_REQUIRE(jack_available(), "no JACK server is running");
  auto peer = JackPeer::open("kv-layer", 3, 1);
  ASSERT_NE(peer, nullptr);
  auto device = find_device(peer->name());
  ASSERT_NE(device, nullptr);
  // Both ends of the range are equal because the JACK server sets one buffer size for all its
  // clients.
  const BufferRange buffer{peer->buffer_size(), peer->buffer_size()};
  auto output = device->default_output_config();
  ASSERT_TRUE(output.ok());
  // The peer's three inputs are the device's output channels, and its single output is the
  // device's one input channel.
  EXPECT_EQ(output->channels, 3);
  EXPECT_EQ(output->sample_rate, peer->sample_rate());
  EXPECT_EQ(output->buffer, buffer);
  EXPECT_EQ(output->format, SampleFormat::F32);
  auto input = device->default_input_config();
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(input->channels, 1);
  auto names = system_layer().driver_names();
  ASSERT_TRUE(names.ok());
  EXPECT_NE(std::find(names->begin(), names->end(), peer->name()), names->end());
}

TEST(JackLayer, EachChannelReachesItsPortInOrder) {
  KELVANE_REQUIRE(jack_available(), "no JACK server is running");
  auto peer = JackPeer::open("kv-order", 3, 0, 2.0);
  ASSERT_NE(peer, nullptr);
  auto device = find_device(peer->name());
  ASSERT_NE(device, nullptr);
  // Declared before the stream because the error callback holds a reference to it, and atomic
  // because that callback may run on another thread.
  std::atomic<int> errors{0};
  auto stream = device->build_output_stream(
      {3, peer->sample_rate(), std::nullopt},
      DataCallback<float>([](std::span<float> samples) {
        // Samples are interleaved, so i % 3 is the channel and the three carry constant levels of
        // 0.1, 0.2 and 0.3. Swapped or shifted channels would then show as a wrong level. This
        // counts on each call starting at channel 0.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * static_cast<float>(i % 3 + 1);
      }),
      [&](std::string_view) { ++errors; });
  ASSERT_TRUE(stream.ok()) << stream.error().chain();
  ASSERT_TRUE((*stream)->play().ok());
  // Waits for 1024 audible samples on the last port, for at least ten seconds if they do not come.
  for (int i = 0; i < 1000 && sounding(peer->recorded(2)).size() < 1024; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Destroying the stream ends the callbacks before the recordings are compared.
  stream->reset();
  for (unsigned port = 0; port < 3; ++port) {
    const auto signal = sounding(peer->recorded(port));
    ASSERT_GE(signal.size(), 1024u) << port;
    // The signal is constant, so any index inside it would do. The near-exact comparison also
    // shows that no gain is applied on the way.
    EXPECT_FLOAT_EQ(signal[100], 0.1f * static_cast<float>(port + 1)) << port;
  }
  EXPECT_EQ(errors.load(), 0);
}

TEST(JackLayer, AVanishedDeviceCannotBeConnected) {
  KELVANE_REQUIRE(jack_available(), "no JACK server is running");
  auto peer = JackPeer::open("kv-vanish", 2, 0);
  ASSERT_NE(peer, nullptr);
  auto device = find_device(peer->name());
  ASSERT_NE(device, nullptr);
  // The name and rate are kept because resetting the peer closes its client, which is how the
  // device disappears.
  const std::string name = peer->name();
  const unsigned rate = peer->sample_rate();
  peer.reset();
  auto stream = device->build_output_stream({2, rate, std::nullopt}, DataCallback<float>([](std::span<float>) {}),
                                            nullptr);
  // Building still succeeds with the device gone; the failure appears in play(), where the ports
  // are connected.
  ASSERT_TRUE(stream.ok()) << stream.error().chain();
  auto played = (*stream)->play();
  ASSERT_FALSE(played.ok());
  const auto text = played.error().chain();
  EXPECT_TRUE(text.starts_with("не удалось соединить порты JACK kelvane")) << text;
  // The message names the first port, in_1, so the error comes from the first connection tried.
  EXPECT_TRUE(text.ends_with(" → " + name + ":in_1")) << text;
}

TEST(JackLayer, RefusesSampleTypesOtherThanFloat) {
  KELVANE_REQUIRE(jack_available(), "no JACK server is running");
  auto peer = JackPeer::open("kv-format", 2, 0);
  ASSERT_NE(peer, nullptr);
  auto device = find_device(peer->name());
  ASSERT_NE(device, nullptr);
  auto stream = device->build_output_stream({2, peer->sample_rate(), std::nullopt},
                                            DataCallback<std::int16_t>([](std::span<std::int16_t>) {}), nullptr);
  // A wrong sample type is refused when the stream is built, before play() could be called.
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().chain(), "JACK передаёт только сэмплы F32");
}

}  // namespace
}  // namespace kelvane::testing
