/*
 * Builds the link between two processes from one shared memory section and two named events, one
 * for requests and one for completion. Both sides derive the three names from the same base
 * string, so create on one side and open on the other meet at the same objects.
 */
#include "vst2host/bridge/channel.h"

#include "vst2host/bridge/protocol.h"

namespace vst2host::bridge {

namespace {

// A failed mapping has its own text; other failures are the system's.
template <typename T>
common::Result<T> with_map_text(common::Result<T> result) {
  // Successes and errors of other kinds pass through unchanged.
  if (result.ok() || !platform::is_map_error(result.error())) return result;
  return common::Error("не удалось отобразить общую память");
}

}  // namespace

common::Result<Channel> Channel::create(std::string_view base) {
  auto section = KV_TRY(with_map_text(platform::SharedSection::create(section_name(base), section::kSize)));
  auto request = KV_TRY(platform::NamedEvent::create(request_event_name(base)));
  auto done = KV_TRY(platform::NamedEvent::create(done_event_name(base)));
  return Channel(std::move(section), std::move(request), std::move(done));
}

common::Result<Channel> Channel::open(std::string_view base) {
  // The lambda gathers the early exits of the three steps, so whichever fails gets the same
  // context added below.
  auto opened = [&]() -> common::Result<Channel> {
    auto section = KV_TRY(with_map_text(platform::SharedSection::open(section_name(base), section::kSize)));
    auto request = KV_TRY(platform::NamedEvent::open(request_event_name(base)));
    auto done = KV_TRY(platform::NamedEvent::open(done_event_name(base)));
    return Channel(std::move(section), std::move(request), std::move(done));
  }();
  return std::move(opened).context("общая память хоста");
}

void Channel::remove_names() {
  section_.remove_name();
  request_.remove_name();
  done_.remove_name();
}

// Works from the base string alone and needs no Channel object.
void Channel::remove_names(std::string_view base) {
  platform::SharedSection::remove_name(section_name(base));
  platform::NamedEvent::remove_name(request_event_name(base));
  platform::NamedEvent::remove_name(done_event_name(base));
}

}  // namespace vst2host::bridge
