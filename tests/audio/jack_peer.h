#pragma once
// A JACK client of the test's own: records its input ports and plays a sine on its output ports. To kelvane it is
// a JACK device named after the client.

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::testing {

// Whether a JACK server answers (without starting one).
bool jack_available();

class JackPeer {
 public:
  // A client named `tag` plus the process id, with `inputs` recording ports and `outputs` playing ports.
  // Null when JACK does not answer.
  static std::unique_ptr<JackPeer> open(const std::string& tag, unsigned inputs, unsigned outputs,
                                        double record_seconds = 4.0);
  ~JackPeer();

  const std::string& name() const { return name_; }
  unsigned sample_rate() const { return rate_; }
  unsigned buffer_size() const { return jack_get_buffer_size(client_); }
  // Plays amplitude × sin(2π f t) on every output port from now on.
  void play_sine(float frequency, float amplitude);
  // Records from now on instead of from the start (the recording is cleared).
  void restart_recording() { restart_.store(true); }
  // What an input port has recorded so far (after a restart: once the next cycle has begun anew).
  std::vector<float> recorded(unsigned input) const;

 private:
  JackPeer() = default;
  static int process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  std::string name_;
  unsigned rate_ = 0;
  std::vector<jack_port_t*> inputs_, outputs_;
  std::vector<std::vector<float>> recordings_;
  std::atomic<std::size_t> recorded_{0};
  std::atomic<bool> restart_{false};
  std::atomic<float> frequency_{0}, amplitude_{0};
  double phase_ = 0;
};

// A recording's sounding part: from its first to its last sample above a small threshold.
std::vector<float> sounding(const std::vector<float>& samples);
// Frequency from the median period between upward zero crossings (a dropout or two does not move it).
double crossing_rate(const std::vector<float>& samples, unsigned sample_rate);
float peak(const std::vector<float>& samples);
// Root mean square; 0 for no samples.
float rms(const std::vector<float>& samples);

}  // namespace kelvane::testing
