#pragma once
// The shared objects of one bridged plug-in: the section and its two auto-reset events, "-req" (a block is
// ready for the bridge) and "-done" (the bridge has written its outputs).

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/named_event.h"
#include "platform/shared_section.h"

namespace vst2host::bridge {

class Channel {
 public:
  // The client's side: makes the three objects of the base name, readable and writable by this user only.
  static common::Result<Channel> create(std::string_view base);
  // The bridge's side: opens the objects the client made. Every failure carries the context
  // "общая память хоста"; nothing stays open after one.
  static common::Result<Channel> open(std::string_view base);

  // Removes the three names (client only): who has them open keeps them.
  void remove_names();
  // The bridge's side, once it has them open: removes the three names of `base`, so that a client killed before
  // the bridge answered leaves none behind.
  static void remove_names(std::string_view base);

  std::byte* data() const { return section_.data(); }
  platform::NamedEvent& request() { return request_; }
  platform::NamedEvent& done() { return done_; }

 private:
  Channel(platform::SharedSection section, platform::NamedEvent request, platform::NamedEvent done)
      : section_(std::move(section)), request_(std::move(request)), done_(std::move(done)) {}

  platform::SharedSection section_;
  platform::NamedEvent request_;
  platform::NamedEvent done_;
};

}  // namespace vst2host::bridge
