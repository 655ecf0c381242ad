/*
 * Keeps one journal and one host callback for the plug-in binary, shared by its instances, and
 * fills the journal from what the host passes in or answers. The entry function hands over the
 * callback with set_host; the note functions then query the host through call_host and store the
 * replies. A test reads them through the exported accessor.
 */
#include "tests/plugins/kit.h"

namespace kelvane::test_plugins {

namespace {
Journal the_journal{};
abi::HostCallback the_host = nullptr;
}  // namespace

Journal& journal() { return the_journal; }

void record(std::int32_t opcode) {
  // When full, the last entry keeps the latest opcode.
  if (the_journal.opcode_count < Journal::kMaxOpcodes) ++the_journal.opcode_count;
  // Once the array is full the count stays at 1024, so this index is 1023 on every further call.
  the_journal.opcodes[the_journal.opcode_count - 1] = opcode;
}

void set_host(abi::HostCallback host) { the_host = host; }

std::intptr_t call_host(abi::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                        void* ptr, float opt) {
  return the_host ? the_host(effect, opcode, index, value, ptr, opt) : 0;
}

void put_text(void* ptr, const char* text) {
  if (!ptr) return;
  // strncpy writes no terminator when the text fills all 63 bytes, hence the explicit zero below.
  std::strncpy(static_cast<char*>(ptr), text, 63);
  static_cast<char*>(ptr)[63] = '\0';
}

void note_open(abi::AEffect* effect) {
  the_journal.rate_at_open = call_host(effect, abi::audioMasterGetSampleRate);
  auto* folder = reinterpret_cast<const char*>(call_host(effect, abi::audioMasterGetDirectory));
  if (folder) std::strncpy(the_journal.directory, folder, sizeof the_journal.directory - 1);
}

void note_process(abi::AEffect* effect, std::int32_t frames) {
  the_journal.last_frames = frames;
  the_journal.process_level = call_host(effect, abi::audioMasterGetCurrentProcessLevel);
  auto* time = reinterpret_cast<const abi::VstTimeInfo*>(call_host(effect, abi::audioMasterGetTime));
  the_journal.has_time = time != nullptr;
  // A null answer clears has_time but leaves the earlier copy in place.
  if (time) the_journal.time = *time;
}

void note_events(const abi::VstEvents* events) {
  ++the_journal.event_batches;
  the_journal.last_event_count = events->numEvents;
  // An empty batch is counted too, but has no first or last event to copy.
  if (events->numEvents <= 0) return;
  std::memcpy(&the_journal.first_event, events->events[0], sizeof(abi::VstMidiEvent));
  std::memcpy(&the_journal.last_event, events->events[events->numEvents - 1], sizeof(abi::VstMidiEvent));
}

}  // namespace kelvane::test_plugins

KELVANE_EXPORT kelvane::test_plugins::Journal* kelvane_test_journal() { return &kelvane::test_plugins::journal(); }
