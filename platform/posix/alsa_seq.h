#pragma once
// What the MIDI port layer asks of the ALSA sequencer beyond RtMidi: news of ports that come and go (the system's
// announce port), and whether a port still sends to a client of this process.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct _snd_seq;

namespace platform::alsa {

class Watch {
 public:
  // Listens on a thread of its own; `changed` is called there for every port that starts or exits. Null when the
  // sequencer cannot be opened.
  static std::unique_ptr<Watch> start(void (*changed)());
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Any thread: whether the port that RtMidi names `port_name` ("client:port c:p") sends to a client of this process. True when
  // the name carries no address to look at.
  bool feeds_us(const std::string& port_name);

 private:
  Watch() = default;
  void listen();

  _snd_seq* events_ = nullptr;   // the listening thread's
  std::mutex queries_mutex_;
  _snd_seq* queries_ = nullptr;  // feeds_us's, under queries_mutex_
  int stop_[2] = {-1, -1};       // a pipe whose write end ends the thread
  void (*changed_)() = nullptr;
  std::thread thread_;
};

}  // namespace platform::alsa
