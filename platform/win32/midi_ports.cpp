// The MIDI port layer on Windows: the multimedia MIDI interface (winmm). Input arrives on the driver's callback;
// system-exclusive input through buffers handed to the driver; output as short messages, or long ones for
// system-exclusive data.

#include "platform/midi_ports.h"

#include <windows.h>

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

// System-exclusive input buffers handed to the driver.
constexpr std::size_t kSysexBuffers = 4;
constexpr std::size_t kSysexBytes = 1024;

template <typename Caps, typename GetCaps>
std::vector<std::string> port_names(UINT count, GetCaps get_caps) {
  std::vector<std::string> names;
  for (UINT id = 0; id < count; ++id) {
    Caps caps{};
    if (get_caps(id, &caps) != MMSYSERR_NOERROR || caps.szPname[0] == L'\0') continue;
    names.push_back(win32::utf8(caps.szPname));
  }
  return names;
}

// The device id of the first port of that name.
template <typename Caps, typename GetCaps>
std::optional<UINT> port_id(const std::string& name, UINT count, GetCaps get_caps) {
  for (UINT id = 0; id < count; ++id) {
    Caps caps{};
    if (get_caps(id, &caps) == MMSYSERR_NOERROR && win32::utf8(caps.szPname) == name) return id;
  }
  return std::nullopt;
}

MMRESULT input_caps(UINT id, MIDIINCAPSW* caps) { return midiInGetDevCapsW(id, caps, sizeof *caps); }
MMRESULT output_caps(UINT id, MIDIOUTCAPSW* caps) { return midiOutGetDevCapsW(id, caps, sizeof *caps); }

// Bytes of a short message by its status byte.
std::size_t short_size(std::uint8_t status) {
  if (status >= 0xC0 && status <= 0xDF) return 2;
  if (status < 0xF0) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status == 0xF2) return 3;
  return 1;
}

}  // namespace

struct MidiInputPort::Winmm {
  HMIDIIN handle = nullptr;
  std::atomic<bool> closing{false};
  std::array<MIDIHDR, kSysexBuffers> headers{};
  std::array<std::array<char, kSysexBytes>, kSysexBuffers> sysex{};
};

// winmm tells of no ports coming or going: the rescan finds them.
std::uint64_t midi_port_changes() { return 0; }
MidiPortWatch::MidiPortWatch() = default;
MidiPortWatch::~MidiPortWatch() = default;

// An open winmm port stays the device it was opened on; a device unplugged and back under its name is found by its
// name at the next rescan.
bool MidiInputPort::connected() const { return true; }

// winmm opens a port or refuses it at once: no port waits, a refused one is opened afresh.
bool MidiInputPort::connect_again() { return false; }

std::vector<std::string> midi_input_names() {
  return port_names<MIDIINCAPSW>(midiInGetNumDevs(), input_caps);
}

std::vector<std::string> midi_output_names() {
  return port_names<MIDIOUTCAPSW>(midiOutGetNumDevs(), output_caps);
}

MidiOpen<MidiInputPort> MidiInputPort::open(const std::string& name, bool filter_sysex_and_sensing,
                                            MidiInputCallback callback, void* user) {
  MidiOpen<MidiInputPort> result;
  const auto id = port_id<MIDIINCAPSW>(name, midiInGetNumDevs(), input_caps);
  if (!id) return result;
  result.found = true;
  std::unique_ptr<MidiInputPort> port(new MidiInputPort());
  port->callback_ = callback;
  port->user_ = user;
  port->filter_ = filter_sysex_and_sensing;
  port->winmm_ = std::make_unique<Winmm>();
  Winmm& winmm = *port->winmm_;

  const auto on_message = [](HMIDIIN, UINT message, DWORD_PTR self, DWORD_PTR data, DWORD_PTR) {
    auto* in = reinterpret_cast<MidiInputPort*>(self);
    if (message == MIM_DATA) {
      const std::array<std::uint8_t, 3> bytes = {std::uint8_t(data), std::uint8_t(data >> 8),
                                                 std::uint8_t(data >> 16)};
      if (in->filter_ && bytes[0] == 0xFE) return;
      in->callback_(bytes.data(), short_size(bytes[0]), 0, in->user_);
    } else if (message == MIM_LONGDATA) {
      auto* header = reinterpret_cast<MIDIHDR*>(data);
      if (in->winmm_->closing.load()) return;  // handed back by the reset before closing
      if (!in->filter_ && header->dwBytesRecorded > 0) {
        in->callback_(reinterpret_cast<const std::uint8_t*>(header->lpData), header->dwBytesRecorded, 0, in->user_);
      }
      midiInAddBuffer(in->winmm_->handle, header, sizeof *header);
    }
  };
  const MMRESULT opened = midiInOpen(&winmm.handle, *id, reinterpret_cast<DWORD_PTR>(+on_message),
                                     reinterpret_cast<DWORD_PTR>(port.get()), CALLBACK_FUNCTION);
  if (opened != MMSYSERR_NOERROR) {
    winmm.handle = nullptr;
    result.error = opened == MMSYSERR_ALLOCATED ? "could not create Windows MM MIDI input port (MMSYSERR_ALLOCATED)"
                   : opened == MMSYSERR_BADDEVICEID ? "invalid port"
                                                    : "could not create Windows MM MIDI input port";
    return result;
  }
  for (std::size_t i = 0; i < kSysexBuffers; ++i) {
    MIDIHDR& header = winmm.headers[i];
    header.lpData = winmm.sysex[i].data();
    header.dwBufferLength = kSysexBytes;
    if (midiInPrepareHeader(winmm.handle, &header, sizeof header) != MMSYSERR_NOERROR) {
      result.error = "could not initialize Windows MM MIDI input port (PrepareHeader)";
      return result;  // the destructor closes what was opened
    }
    if (midiInAddBuffer(winmm.handle, &header, sizeof header) != MMSYSERR_NOERROR) {
      result.error = "could not initialize Windows MM MIDI input port (AddBuffer)";
      return result;
    }
  }
  if (midiInStart(winmm.handle) != MMSYSERR_NOERROR) {
    result.error = "could not start Windows MM MIDI input port";
    return result;
  }
  result.port = std::move(port);
  return result;
}

MidiInputPort::~MidiInputPort() {
  if (!winmm_ || winmm_->handle == nullptr) return;
  winmm_->closing.store(true);
  midiInStop(winmm_->handle);
  midiInReset(winmm_->handle);  // hands every buffer back
  for (auto& header : winmm_->headers) {
    if (header.dwFlags & MHDR_PREPARED) midiInUnprepareHeader(winmm_->handle, &header, sizeof header);
  }
  midiInClose(winmm_->handle);  // the driver calls no more after this
}

MidiOpen<MidiOutputPort> MidiOutputPort::open(const std::string& name) {
  MidiOpen<MidiOutputPort> result;
  const auto id = port_id<MIDIOUTCAPSW>(name, midiOutGetNumDevs(), output_caps);
  if (!id) return result;
  result.found = true;
  HMIDIOUT handle = nullptr;
  const MMRESULT opened = midiOutOpen(&handle, *id, 0, 0, CALLBACK_NULL);
  if (opened != MMSYSERR_NOERROR) {
    result.error = opened == MMSYSERR_ALLOCATED ? "could not create Windows MM MIDI output port (MMSYSERR_ALLOCATED)"
                   : opened == MMSYSERR_BADDEVICEID ? "invalid port"
                                                    : "could not create Windows MM MIDI output port";
    return result;
  }
  result.port.reset(new MidiOutputPort());
  result.port->handle_ = handle;
  return result;
}

MidiOutputPort::~MidiOutputPort() {
  if (handle_ != nullptr) midiOutClose(static_cast<HMIDIOUT>(handle_));
}

bool MidiOutputPort::send(std::span<const std::uint8_t> bytes) {
  auto* handle = static_cast<HMIDIOUT>(handle_);
  if (bytes.empty()) return false;
  if (bytes.size() <= 3 && bytes[0] != 0xF0) {
    DWORD packed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) packed |= DWORD(bytes[i]) << (8 * i);
    return midiOutShortMsg(handle, packed) == MMSYSERR_NOERROR;
  }
  // System-exclusive data: the driver reads it from a prepared buffer and marks it done.
  std::vector<char> data(bytes.begin(), bytes.end());
  MIDIHDR header{};
  header.lpData = data.data();
  header.dwBufferLength = static_cast<DWORD>(data.size());
  if (midiOutPrepareHeader(handle, &header, sizeof header) != MMSYSERR_NOERROR) return false;
  const bool sent = midiOutLongMsg(handle, &header, sizeof header) == MMSYSERR_NOERROR;
  // A driver that never finishes is not waited for past a second; resetting the port hands the buffer back.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (sent && (header.dwFlags & MHDR_DONE) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
  if ((header.dwFlags & MHDR_DONE) == 0) midiOutReset(handle);
  midiOutUnprepareHeader(handle, &header, sizeof header);
  return sent;
}

void MidiOutputPort::reset() {
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const std::uint8_t all_sound_off[] = {static_cast<std::uint8_t>(0xB0 | channel), 120, 0};
    send(all_sound_off);
  }
  midiOutReset(static_cast<HMIDIOUT>(handle_));  // note-offs for whatever the driver knows to sound
}

}  // namespace platform
