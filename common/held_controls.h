#pragma once
// The controls that hold sound after a key is let go (the sustain, sostenuto and soft pedals) and the wheel, and
// what lets go of them: a pedal is held from any value above 0 until it is fully up at 0, its lift may run through
// several values, and the wheel is bent until it comes back to the centre; and the order in which a release lets go
// of a channel. Fixed size, for the audio thread.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/controller_presses.h"

namespace engine::event {

// The pedals that hold sound, by their controllers: sustain, sostenuto, soft. Down at 64 and above.
inline constexpr std::array<std::uint8_t, 3> PEDALS = {64, 66, 67};

// The place of a pedal's controller in PEDALS; none for any other controller.
constexpr std::optional<std::size_t> pedal_index(std::uint8_t controller) {
  for (std::size_t p = 0; p < PEDALS.size(); ++p)
    if (PEDALS[p] == controller) return p;
  return std::nullopt;
}

// The wheel's centre (pitch bend 0x2000), and how far from it a wheel may come to rest and still count as back:
// wheels come to rest some steps off it, worn ones further. A rest no one hears as a bend: under 2 cents at the
// usual range of +-2 semitones, where the 8192 steps from the centre to an end make 200 cents.
inline constexpr int WHEEL_CENTRE = 0x2000;
inline constexpr int WHEEL_REST = 64;
static_assert(WHEEL_REST * 200.0 / WHEEL_CENTRE < 2.0);

// Whether a message brings the wheel back to the centre, or to rest within WHEEL_REST steps of it.
constexpr bool is_wheel_centre(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  const int value = (data2 & 0x7F) << 7 | (data1 & 0x7F);
  return (status & 0xF0) == 0xE0 && value >= WHEEL_CENTRE - WHEEL_REST && value <= WHEEL_CENTRE + WHEEL_REST;
}

// The controllers that end all sound on a channel, in the order a release sends them: all sound off, reset all
// controllers, all notes off.
inline constexpr std::array<std::uint8_t, 3> ALL_OFF = {120, 121, 123};

// What a release sends on one channel, in the one order every release sequence keeps: the note-offs of the notes
// left on, the lifts of the pedals not fully up, the wheel's centre where it is bent, then the controllers that
// end all sound. Each sequence chooses what it sends; this keeps the order.
class ChannelRelease {
 public:
  // Sends a pedal (a lift) or an all-off controller at `value`; the last value set counts. False for any other
  // controller.
  constexpr bool set(std::uint8_t controller, std::uint8_t value = 0) {
    const auto at = index(controller);
    if (!at) return false;
    values_[*at] = static_cast<std::uint8_t>((value & 0x7F) + 1);
    return true;
  }
  // Lifts PEDALS[pedal] to 0.
  constexpr void lift(std::size_t pedal) { values_[pedal] = 1; }
  constexpr void centre() { centre_ = true; }

  // Sends the release through out(status kind, data 1, data 2): note_offs() first, which sends the channel's
  // note-offs, then the rest in order.
  template <typename NoteOffs, typename Out>
  void send(NoteOffs&& note_offs, Out&& out) const {
    note_offs();
    for (std::size_t p = 0; p < PEDALS.size(); ++p)
      if (values_[p] != 0) out(std::uint8_t{0xB0}, PEDALS[p], static_cast<std::uint8_t>(values_[p] - 1));
    if (centre_) out(std::uint8_t{0xE0}, std::uint8_t{0x00}, std::uint8_t{0x40});
    for (std::size_t a = 0; a < ALL_OFF.size(); ++a) {
      const std::uint8_t value = values_[PEDALS.size() + a];
      if (value != 0) out(std::uint8_t{0xB0}, ALL_OFF[a], static_cast<std::uint8_t>(value - 1));
    }
  }
  // The same without notes.
  template <typename Out>
  void send(Out&& out) const {
    send([] {}, out);
  }

 private:
  static constexpr std::optional<std::size_t> index(std::uint8_t controller) {
    if (const auto pedal = pedal_index(controller)) return pedal;
    for (std::size_t a = 0; a < ALL_OFF.size(); ++a)
      if (ALL_OFF[a] == controller) return PEDALS.size() + a;
    return std::nullopt;
  }

  std::array<std::uint8_t, PEDALS.size() + ALL_OFF.size()> values_{};  // value + 1 of each, 0 = not sent
  bool centre_ = false;
};

// The pedals a player put down and the wheel it bent on one destination, so that it can let go of them when it
// leaves where it put them (a stop, a jump, a mute, another route or section).
class HeldControls {
 public:
  // Follows a message the player sent there.
  constexpr void follow(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    if ((status & 0xF0) == 0xE0) bent_ = !is_wheel_centre(status, data1, data2);
    if ((status & 0xF0) != 0xB0) return;
    if (const auto pedal = pedal_index(data1)) {
      const auto bit = static_cast<std::uint8_t>(1u << *pedal);
      pedals_ = static_cast<std::uint8_t>(data2 != 0 ? pedals_ | bit : pedals_ & ~bit);
    }
  }

  // Whether PEDALS[pedal] is not fully up.
  constexpr bool holds(std::size_t pedal) const { return (pedals_ >> pedal & 1) != 0; }
  constexpr bool bent() const { return bent_; }

  // What letting go of them sends: the lift of every pedal not fully up and the centre of a bent wheel; a stop
  // lifts the sustain whatever it knows of it.
  constexpr ChannelRelease releasing(bool sustain_anyway = false) const {
    ChannelRelease release;
    for (std::size_t p = 0; p < PEDALS.size(); ++p)
      if (holds(p) || (p == 0 && sustain_anyway)) release.lift(p);
    if (bent_) release.centre();
    return release;
  }

  // Lets go of them through send(status kind, data 1, data 2), then forgets them.
  template <typename Send>
  void release(Send&& send, bool sustain_anyway = false) {
    releasing(sustain_anyway).send(send);
    *this = {};
  }

 private:
  std::uint8_t pedals_ = 0;  // bit p: PEDALS[p] not fully up
  bool bent_ = false;
};

// One pedal press followed through its lift, while its messages are handled apart from new ones (a cut took it out
// of a take, a filter began taking that pedal after its press went past, the recorder did not see it go down). It
// follows every value it is given, also while it follows no press, and tells a new press by ControllerPress's rule:
// the press followed ends at its 0, which still belongs to it, or at a new press, which does not. The wheel's press
// is a bend from the centre until it is back there, given as 127 at every bent value and 0 at the centre: it has no
// new press inside it.
class PedalPress {
 public:
  // The wheel's press.
  static constexpr PedalPress wheel() {
    PedalPress press;
    press.wheel_ = true;
    return press;
  }

  // Starts following the press that the pedal's last value belongs to, none at 0.
  constexpr void begin(std::uint8_t value) {
    press_.follow(value);
    followed_ = value != 0;
  }
  // Whether the pedal's next value belongs to the press followed, and follows it: false once the press ended at 0
  // and for a new press.
  constexpr bool continues(std::uint8_t value) {
    const bool pressed = press_.follow(value) && !wheel_;
    if (!followed_) return false;
    followed_ = value != 0 && !pressed;
    return !pressed;
  }
  constexpr bool followed() const { return followed_; }

 private:
  ControllerPress press_;
  bool followed_ = false;
  bool wheel_ = false;
};

// Where a source's pedals and wheel went, so that a pedal's lift and the wheel's return to the centre reach every
// place that got the press or the bend, wherever the source plays by then (other routes, another part, thru). A
// place is channel c of output o, for outputs 0 .. Outputs - 1. A pedal keeps its places until it is fully up at 0,
// the wheel until it comes back to the centre. A place the source left gets a pedal's lift as it is and the wheel's
// exact centre, whatever rest the wheel came to.
template <std::size_t Outputs>
class ControlTrail {
 public:
  using Places = std::array<std::uint16_t, Outputs>;  // bit c of [o]: channel c of output o

  // Follows a message that reached the places `sent`, and calls missed(output, channel, data 1, data 2) for each
  // further place that must get it too, with what that place gets: a lift (below 64) or the centre reaches every
  // place the pedal or the wheel went since. Any other message is left alone.
  template <typename Missed>
  void follow(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, const Places& sent, Missed&& missed) {
    std::size_t control = WHEEL;
    bool lets_go = false, ends = false;
    if ((status & 0xF0) == 0xE0) {
      lets_go = ends = is_wheel_centre(status, data1, data2);
      data1 = 0x00;  // a place missed gets the exact centre
      data2 = 0x40;
    } else if (const auto pedal = (status & 0xF0) == 0xB0 ? pedal_index(data1) : std::nullopt) {
      control = *pedal;
      lets_go = data2 < 64;
      ends = data2 == 0;
    } else {
      return;
    }
    Places& places = places_[control];
    if (lets_go) {
      for (std::size_t o = 0; o < Outputs; ++o)
        for (auto rest = static_cast<std::uint16_t>(places[o] & ~sent[o]); rest != 0;
             rest = static_cast<std::uint16_t>(rest & (rest - 1)))
          missed(o, static_cast<std::uint8_t>(std::countr_zero(rest)), data1, data2);
    }
    if (ends) {
      places = {};
      return;
    }
    for (std::size_t o = 0; o < Outputs; ++o) places[o] = static_cast<std::uint16_t>(places[o] | sent[o]);
  }

  // The centre of a wheel whose source is gone: calls missed(output, channel, data 1, data 2) with the centre for
  // each place it was bent at, then forgets them.
  template <typename Missed>
  void centre_wheel(Missed&& missed) {
    follow(std::uint8_t{0xE0}, std::uint8_t{0x00}, std::uint8_t{0x40}, Places{}, missed);
  }

  // Forgets the pedals' places; the wheel's stay until it comes back to the centre.
  void forget_pedals() {
    for (std::size_t p = 0; p < PEDALS.size(); ++p) places_[p] = {};
  }

  // A single place as `sent`.
  static Places at(std::size_t output, std::uint8_t channel) {
    Places places{};
    places[output] = static_cast<std::uint16_t>(1u << (channel & 0x0F));
    return places;
  }

 private:
  static constexpr std::size_t WHEEL = PEDALS.size();
  std::array<Places, PEDALS.size() + 1> places_{};  // the pedals, then the wheel
};

}  // namespace engine::event
