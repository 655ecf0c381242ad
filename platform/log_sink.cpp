/*
 * Keeps one process-wide sink pointer in an atomic, so it can be set or cleared while other
 * threads log.
 */
#include "platform/log_sink.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<LogSink> installed{nullptr};

}  // namespace

void set_log_sink(LogSink sink) { installed.store(sink, std::memory_order_release); }

void log_info(std::string_view target, std::string_view text) {
  if (const LogSink sink = installed.load(std::memory_order_acquire)) sink(target, text);
}

}  // namespace platform
