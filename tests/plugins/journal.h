#pragma once
// What a test plug-in saw of its host, exported as "kelvane_test_journal" so that tests can read it through a
// handle of their own on the same file.

#include <cstdint>

#include "vst2host/abi.h"

namespace kelvane::test_plugins {

struct Journal {
  static constexpr int kMaxOpcodes = 1024;
  std::int32_t opcode_count;
  std::int32_t opcodes[kMaxOpcodes];  // dispatcher opcodes in call order (the last one always the latest)
  std::intptr_t rate_at_entry;        // audioMasterGetSampleRate asked inside the entry function
  std::intptr_t rate_at_open;         // the same, asked during effOpen
  char directory[256];                // audioMasterGetDirectory during effOpen
  std::intptr_t process_level;        // audioMasterGetCurrentProcessLevel inside processReplacing
  std::int32_t has_time;              // audioMasterGetTime gave a record inside processReplacing
  vst2host::abi::VstTimeInfo time;    // its copy
  std::int32_t event_batches;         // effProcessEvents calls
  std::int32_t last_event_count;      // numEvents of the last call
  vst2host::abi::VstMidiEvent first_event;
  vst2host::abi::VstMidiEvent last_event;
  std::int32_t last_frames;           // frames of the last processReplacing call
  void* editor_parent;                // ptr of the last effEditOpen
  std::int32_t editor_idles;
  std::int32_t program;               // last effSetProgram value
  std::intptr_t set_chunk_size;       // value of the last effSetChunk
};

using JournalProc = Journal* (*)();
inline constexpr const char* kJournalSymbol = "kelvane_test_journal";

}  // namespace kelvane::test_plugins
