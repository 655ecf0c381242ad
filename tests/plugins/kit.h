#pragma once
// Shared plumbing of the test plug-ins: the journal, the host callback and small helpers.

#include <cstring>

#include "tests/plugins/journal.h"

#ifdef _WIN32
#define KELVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define KELVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kelvane::test_plugins {

namespace abi = vst2host::abi;

Journal& journal();
void record(std::int32_t opcode);

// The host callback given to the entry function.
std::intptr_t call_host(abi::AEffect* effect, std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                        void* ptr = nullptr, float opt = 0.0f);
void set_host(abi::HostCallback host);

// Copies a text into a host buffer of the usual 64 bytes.
void put_text(void* ptr, const char* text);

// Records what every plug-in reports to the journal during effOpen and inside processReplacing.
void note_open(abi::AEffect* effect);
void note_process(abi::AEffect* effect, std::int32_t frames);
void note_events(const abi::VstEvents* events);

}  // namespace kelvane::test_plugins
