/*
 * Keeps the slice time that a device layer states before a data callback and the callback reads
 * back on the same thread, and gives sample formats their printable names.
 */
#include "platform/audio_device.h"

namespace platform::audio {
namespace {

// One per thread, so streams served by different threads cannot overwrite each other's time.
thread_local std::uint64_t slice_time = 0;

}  // namespace

std::uint64_t slice_time_us() { return slice_time; }

void set_slice_time_us(std::uint64_t time_us) { slice_time = time_us; }

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

}  // namespace platform::audio
