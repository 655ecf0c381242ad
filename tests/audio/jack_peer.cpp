/*
 * Acts as the sound device on the far side of JACK for the audio tests, and measures what arrived
 * there. JackPeer::open registers the ports and activates the client, after which JACK calls
 * process() on its own thread to record every input and write a sine to every output. The test
 * thread and that callback share only atomics and the recordings, where the frame count tells how
 * much may be read. The free functions then work on copies: sounding() cuts out the audible part,
 * and the others take its frequency or level.
 */
#include "tests/audio/jack_peer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kelvane::testing {

bool jack_available() {
  // JackNoStartServer keeps the probe from launching a server, which would make the answer
  // meaningless.
  jack_client_t* client = jack_client_open("kv-probe", JackNoStartServer, nullptr);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

std::unique_ptr<JackPeer> JackPeer::open(const std::string& tag, unsigned inputs, unsigned outputs,
                                         double record_seconds) {
  std::unique_ptr<JackPeer> peer(new JackPeer);
  // The process id keeps test programs running side by side apart. With JackUseExactName a clash
  // makes opening fail instead of giving the client a changed name.
  const std::string wanted = tag + "-" + std::to_string(::getpid());
  peer->client_ = jack_client_open(wanted.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), nullptr);
  if (peer->client_ == nullptr) return nullptr;
  peer->name_ = jack_get_client_name(peer->client_);
  peer->rate_ = jack_get_sample_rate(peer->client_);
  for (unsigned i = 1; i <= inputs; ++i) {
    peer->inputs_.push_back(jack_port_register(peer->client_, ("in_" + std::to_string(i)).c_str(),
                                               JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    // Allocated in full before activation, so the callback never has to grow a buffer. Two seconds
    // at 48000 Hz are 96000 samples per port.
    peer->recordings_.emplace_back(static_cast<std::size_t>(record_seconds * peer->rate_), 0.0f);
  }
  for (unsigned i = 1; i <= outputs; ++i)
    peer->outputs_.push_back(jack_port_register(peer->client_, ("out_" + std::to_string(i)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
  // The callback receives a raw pointer. The object lives on the heap, so its address holds while
  // the unique_ptr is moved to the caller.
  jack_set_process_callback(peer->client_, &JackPeer::process, peer.get());
  // On failure the unique_ptr destroys the peer, whose destructor closes the client.
  if (jack_activate(peer->client_) != 0) return nullptr;
  return peer;
}

JackPeer::~JackPeer() {
  if (client_ != nullptr) {
    // Deactivating first stops the callback before the buffers it writes to are freed.
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

void JackPeer::play_sine(float frequency, float amplitude) {
  frequency_ = frequency;
  amplitude_ = amplitude;
}

std::vector<float> JackPeer::recorded(unsigned input) const {
  const auto& recording = recordings_.at(input);
  // Copies only the frames already counted. The load pairs with the release store in process(), so
  // the samples behind the count are visible here. An unknown port makes at() throw.
  return {recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(recorded_.load())};
}

int JackPeer::process(jack_nframes_t frames, void* user) {
  auto* self = static_cast<JackPeer*>(user);
  // A restart request is taken and cleared in one step, and writing then begins at 0 again.
  const std::size_t at = self->restart_.exchange(false) ? 0 : self->recorded_.load(std::memory_order_relaxed);
  // All recordings have the same length, so the first stands for all. When they are full, new
  // audio is dropped: with 96000 samples and 95900 used, a block of 256 stores 100 and later ones
  // nothing.
  const std::size_t room = self->recordings_.empty() ? 0 : self->recordings_[0].size() - at;
  const std::size_t take = std::min<std::size_t>(frames, room);
  for (std::size_t i = 0; i < self->inputs_.size(); ++i) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->inputs_[i], frames));
    std::copy(in, in + take, self->recordings_[i].begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Stored after the copies, so a reader never sees a count that covers samples not yet written.
  self->recorded_.store(at + take, std::memory_order_release);

  const double step = 2 * M_PI * self->frequency_.load() / self->rate_;
  const float amplitude = self->amplitude_.load();
  for (auto* port : self->outputs_) {
    auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
    // Each port starts from the same phase, so all outputs carry the same wave. The shared phase
    // moves on once, after the loop, which joins the blocks without a jump.
    double phase = self->phase_;
    for (jack_nframes_t f = 0; f < frames; ++f, phase += step) out[f] = amplitude * static_cast<float>(std::sin(phase));
  }
  self->phase_ = std::fmod(self->phase_ + step * frames, 2 * M_PI);
  return 0;
}

// Drops quiet samples at both ends and keeps those between: {0, 0.5, 0, 0.2, 0} becomes {0.5, 0,
// 0.2}. If nothing is loud, `first` is the end and `last` the beginning, so the result is empty.
std::vector<float> sounding(const std::vector<float>& samples) {
  auto loud = [](float s) { return std::fabs(s) > 1e-3f; };
  const auto first = std::find_if(samples.begin(), samples.end(), loud);
  const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

double crossing_rate(const std::vector<float>& samples, unsigned sample_rate) {
  std::vector<double> crossings;
  // Finds upward zero crossings between samples by linear interpolation. From -0.1 to 0.3 the
  // crossing lies 0.25 of a sample after the first. The two signs differ, so the divisor is never
  // zero.
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0)
      crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
  if (crossings.size() < 3) return 0;
  std::vector<double> periods;
  for (std::size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
  // The median period is used because a gap or click spoils only a few periods and would pull an
  // average off. A median of 48 samples at 48000 Hz gives 1000 Hz.
  std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
  return sample_rate / periods[periods.size() / 2];
}

float peak(const std::vector<float>& samples) {
  float highest = 0;
  for (float s : samples) highest = std::max(highest, std::fabs(s));
  return highest;
}

float rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += double(s) * s;
  // An empty input gives 0 instead of dividing by zero. A sine of amplitude 0.5 over whole periods
  // gives about 0.354.
  return samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / samples.size()));
}

}  // namespace kelvane::testing
