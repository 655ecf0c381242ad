/*
 * Watches the ALSA sequencer for ports that come and go, and looks up whether a port still sends
 * to this process. A Watch holds two sequencer handles so that its two jobs never meet: the
 * listening thread reads events_, and feeds_us() asks through queries_ under a mutex. start()
 * launches the thread last, when all it uses is set up; the destructor wakes it through the stop
 * pipe and joins it before closing anything.
 */
#include "platform/posix/alsa_seq.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform::alsa {
namespace {

// The client:port address at the end of an RtMidi port name ("Midi Through:Midi Through Port-0 14:0").
bool address_of(const std::string& name, int& client, int& port) {
  // The address follows the last space: "... Port-0 14:0" gives client 14 and port 0. The trailing
  // %c catches leftovers, so "14:0x" converts three fields and is refused.
  const auto space = name.rfind(' ');
  if (space == std::string::npos) return false;
  char rest = 0;
  return std::sscanf(name.c_str() + space + 1, "%d:%d%c", &client, &port, &rest) == 2;
}

}  // namespace

std::unique_ptr<Watch> Watch::start(void (*changed)()) {
  std::unique_ptr<Watch> watch(new Watch());
  watch->changed_ = changed;
  // Non-blocking, so that listen() can read until the queue is empty and then go back to poll.
  if (snd_seq_open(&watch->events_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) return nullptr;
  if (snd_seq_open(&watch->queries_, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return nullptr;
  snd_seq_set_client_name(watch->events_, "kelvane");
  snd_seq_set_client_name(watch->queries_, "kelvane");
  const int port = snd_seq_create_simple_port(
      watch->events_, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
      SND_SEQ_PORT_TYPE_APPLICATION);
  // On failure the destructor of the half-built watch closes what was opened; no thread has to be
  // joined yet.
  if (port < 0 || snd_seq_connect_from(watch->events_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0 ||
      ::pipe2(watch->stop_, O_CLOEXEC) != 0) {
    return nullptr;
  }
  watch->thread_ = std::thread([w = watch.get()] { w->listen(); });
  return watch;
}

Watch::~Watch() {
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!::write(stop_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : stop_) {
    if (fd >= 0) ::close(fd);
  }
  if (events_ != nullptr) snd_seq_close(events_);
  if (queries_ != nullptr) snd_seq_close(queries_);
}

void Watch::listen() {
  const int count = snd_seq_poll_descriptors_count(events_, POLLIN);
  std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
  // Slot 0 is the stop pipe; the sequencer's own descriptors follow from slot 1.
  fds[0] = {stop_[0], POLLIN, 0};
  snd_seq_poll_descriptors(events_, fds.data() + 1, static_cast<unsigned>(count), POLLIN);
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    snd_seq_event_t* event = nullptr;
    int got = 0;
    // Drains all queued events; an empty queue ends the loop with a negative result.
    while ((got = snd_seq_event_input(events_, &event)) >= 0 && event != nullptr) {
      // Only ports: a client without ports (a listing of names) is no news.
      if (event->type == SND_SEQ_EVENT_PORT_START || event->type == SND_SEQ_EVENT_PORT_EXIT) changed_();
    }
    if (got == -ENOSPC) changed_();  // news were lost: a rescan tells what they were
  }
}

bool Watch::feeds_us(const std::string& port_name) {
  int client = 0, port = 0;
  if (!address_of(port_name, client, port)) return true;
  std::lock_guard lock(queries_mutex_);
  snd_seq_query_subscribe_t* subscribers = nullptr;
  snd_seq_query_subscribe_alloca(&subscribers);
  snd_seq_client_info_t* info = nullptr;
  snd_seq_client_info_alloca(&info);
  snd_seq_addr_t root{static_cast<unsigned char>(client), static_cast<unsigned char>(port)};
  snd_seq_query_subscribe_set_root(subscribers, &root);
  snd_seq_query_subscribe_set_type(subscribers, SND_SEQ_QUERY_SUBS_READ);
  snd_seq_query_subscribe_set_index(subscribers, 0);
  // Each query returns the one subscriber at the index; the call fails once the index is past the
  // last, which ends the walk.
  while (snd_seq_query_port_subscribers(queries_, subscribers) >= 0) {
    const snd_seq_addr_t* to = snd_seq_query_subscribe_get_addr(subscribers);
    if (snd_seq_get_any_client_info(queries_, to->client, info) >= 0) {
      const int pid = snd_seq_client_info_get_pid(info);
      // A kernel that states no process for a client leaves its name to go by.
      if (pid == ::getpid() || (pid <= 0 && std::string(snd_seq_client_info_get_name(info)) == "kelvane")) return true;
    }
    snd_seq_query_subscribe_set_index(subscribers, snd_seq_query_subscribe_get_index(subscribers) + 1);
  }
  return false;
}

}  // namespace platform::alsa
