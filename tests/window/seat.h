#pragma once
// A window test's own display and JACK server, so that window tests run side by side: no other test's window takes
// their clicks and keys, and no other test's clients load their server's cycle.

#include <optional>
#include <string>

#include "tests/run/private_server.h"
#include "tests/support/private_display.h"

namespace kelvane::testing {

// One of a few numbered seats, held through a lock file by one test of this machine at a time. JACK registers at
// most eight servers on a machine, and a server killed hard keeps its row until one of its name starts again: so
// the servers' names are few and fixed, one per seat.
class Seat {
 public:
  static constexpr int kSeats = 4;

  Seat() = default;
  ~Seat();
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  // Waits for a free seat, then starts its display (width × height) and its server; DISPLAY and JACK_DEFAULT_SERVER
  // name them until the seat is left. What failed to start is said by display() and server().
  void take(int width, int height);

  bool display() const { return display_ready_; }
  bool server() const { return server_ready_; }

 private:
  // Ends what the seat's last holder started and left running (it was killed or crashed), then notes what this one
  // starts.
  void end_leftovers();
  void note_started();

  int lock_ = -1;
  bool display_ready_ = false;
  bool server_ready_ = false;
  std::optional<PrivateDisplay> display_;
  std::optional<PrivateServer> server_;
};

}  // namespace kelvane::testing
