#pragma once
// The few events the platform layer has for the program's log. The program hands over a sink once its log is
// open; until then, and in programs without a log, the events are dropped.

#include <string_view>

namespace platform {

// Receives one event: the module path of the code that logs it, and English text with named fields (name=value).
// Called on any thread.
using LogSink = void (*)(std::string_view target, std::string_view text);

// Sets the sink; nullptr drops the events again.
void set_log_sink(LogSink sink);

// Hands an informational event to the sink, when there is one.
void log_info(std::string_view target, std::string_view text);

}  // namespace platform
