#pragma once
// MIDI input ports of a session: each open port feeds one of the 14 input queues from
// the driver's thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/queue.h"
#include "platform/midi_ports.h"
#include "platform/wakeup.h"

namespace midi {

// Names of the MIDI input ports, in the port layer's order.
std::vector<std::string> port_names();

// A queue not in use: its index (= the port byte of its messages) and its sender.
struct OpenPort {
  std::uint8_t index = 0;
  engine::queue::MidiSender sender;
};

// What the input callback of one open port works with. Touched only by that callback while
// the port is open.
struct PortData {
  static constexpr std::int8_t NO_NOTE = -128;

  PortData(OpenPort open, std::shared_ptr<engine::queue::Transport> transport, std::uint8_t scene_channel,
           std::shared_ptr<engine::queue::SceneRequest> scene, platform::Wakeup* wakeup = nullptr);

  // The input callback: one message as the port layer delivered it, with the layer's time for it (microseconds on
  // steady_clock's epoch; 0: none, the message is stamped now). Never blocks or allocates.
  void receive(const std::uint8_t* bytes, std::size_t size, std::uint64_t device_time_us = 0);

  engine::queue::MidiSender sender;
  std::shared_ptr<engine::queue::Transport> transport;  // null: MIDI Clock is not followed
  std::uint64_t last_tick = 0;                           // µs of the previous clock tick, 0 = none
  double tick_avg_us = 0.0;                              // smoothed interval between ticks
  std::uint32_t ticks = 0;                               // accepted consecutive intervals, saturating
  std::uint8_t scene_channel = 0;                        // 0-15
  std::shared_ptr<engine::queue::SceneRequest> scene;    // null: program changes are played
  platform::Wakeup* wakeup = nullptr;                    // rung after a scene request (null: none)
  // Transpose used by the sounding note-on, per channel and incoming key; NO_NOTE when none.
  std::array<std::array<std::int8_t, 128>, 16> note_transpose;
  std::uint8_t port = 0;

 private:
  void follow_clock(std::uint8_t status, std::uint64_t now);
};

class MidiInputs {
 public:
  struct Connection {
    std::string name;
    std::uint8_t index = 0;
    std::unique_ptr<PortData> data;  // kept at one address for the callback
    std::unique_ptr<platform::MidiInputPort> port;
  };

  using Clock = std::chrono::steady_clock;
  // How long a port that refused is given to leave the ports offered before its refusal is told: one whose client is
  // going away refuses while the client closes, and leaves a few cycles later.
  static constexpr std::chrono::milliseconds LEAVING{200};

  // A port's failure to be told: its name and the error.
  struct Failure {
    std::string name;
    std::string error;
  };

  // `senders` are the 14 input queues' senders, sender i for queue i. A null `transport`
  // leaves MIDI Clock, Start, Continue and Stop unused; a null `scene` plays every program
  // change. `wakeup` (which outlives the inputs) is rung after every scene request.
  MidiInputs(std::vector<std::string> names, std::vector<engine::queue::MidiSender> senders,
             std::shared_ptr<engine::queue::Transport> transport, std::uint8_t scene_channel,
             std::shared_ptr<engine::queue::SceneRequest> scene, platform::Wakeup* wakeup = nullptr);
  ~MidiInputs();

  MidiInputs(MidiInputs&&) noexcept = default;
  MidiInputs& operator=(MidiInputs&&) = delete;

  // Whether a port of this name is to be open.
  bool wants(const std::string& port_name) const;
  // Whether the port layer saw ports come or go since the last call: a rescan is due.
  bool ports_changed();
  // Whether the connection at this position still receives from the port it opened (the port may have gone and
  // come back under its name as a new port).
  bool live(std::size_t position) const;
  // Opens the port of exactly this name on the next spare queue. A port that refuses while it is still offered is
  // remembered as refused; where the port layer keeps our end of it waiting, that end keeps its queue, and the next
  // connect to the port tries again on it (nothing of ours is opened or closed for the try).
  common::Status connect(const std::string& port_name);
  // Whether the port refused at its last try.
  bool refused(const std::string& port_name) const;
  // Looks at the refused ports against the names offered now, before a rescan opens any. A refused port gone since
  // is forgotten (its waiting end closed), its failure "порт исчез"; one still offered LEAVING after it first refused
  // keeps its refusal. Each port's failure is answered once, while it stays offered, whatever its later tries answer.
  std::vector<Failure> review_refusals(const std::vector<std::string>& names, Clock::time_point now = Clock::now());
  // The player asks: every refused port's failure is told afresh, after its next try.
  void forget_refusals();
  // Closes the connection at this position and frees its queue.
  void disconnect(std::size_t position);
  // Closes every connection, and every end that waits for a refused port.
  void close_all();

  const std::vector<Connection>& connections() const { return connections_; }
  std::size_t spare_count() const { return spare_.size(); }

 private:
  std::vector<std::string> names_;  // lower-cased
  std::vector<OpenPort> spare_;     // a stack: the last one is taken first
  std::vector<Connection> connections_;
  struct Refusal {
    std::string name;
    std::string error;                  // what the last try answered
    Clock::time_point at;               // when it first refused (or the player asked again)
    std::optional<Connection> waiting;  // our end, unconnected, where the port layer keeps one
    bool told = false;
  };
  std::vector<Refusal>::iterator refusal_of(const std::string& port_name);
  // Closes a connection's port, or a waiting end, and puts its queue back.
  void release(Connection& connection);

  std::vector<Refusal> refusals_;
  // Listens for ports that come and go while the inputs live.
  std::unique_ptr<platform::MidiPortWatch> watch_;
  std::uint64_t seen_changes_ = 0;
  std::shared_ptr<engine::queue::Transport> transport_;
  std::uint8_t scene_channel_;
  std::shared_ptr<engine::queue::SceneRequest> scene_;
  platform::Wakeup* wakeup_;
};

}  // namespace midi
