// The far end of the shared memory test: opens the section and events named by its argument and answers
// requests until told to quit. Built as a 32-bit and a 64-bit program.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/named_event.h"
#include "platform/shared_section.h"
#include "platform/tests/shared_memory_layout.h"

using namespace platform;
using namespace platform::test;

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const std::string base = argv[1];
  auto section = SharedSection::open(base + "-shm", kSectionSize);
  auto request = NamedEvent::open(base + "-req");
  auto done = NamedEvent::open(base + "-done");
  for (auto* error : {section.ok() ? nullptr : &section.error(), request.ok() ? nullptr : &request.error(),
                      done.ok() ? nullptr : &done.error()}) {
    if (error != nullptr) {
      std::fprintf(stderr, "%s\n", error->chain().c_str());
      return 65;
    }
  }
  auto* exchange = reinterpret_cast<Exchange*>(section->data());
  const uint32_t mark = kTailMark;
  std::memcpy(section->data() + kSectionSize - sizeof mark, &mark, sizeof mark);
  for (;;) {
    if (!request->wait(std::chrono::seconds(20))) return 66;
    if (exchange->command == kQuit) {
      done->set();
      return 0;
    }
    for (std::size_t i = 0; i < kSamples; ++i) exchange->output[i] = -exchange->input[i];
    exchange->peer_pointer_bits = static_cast<uint32_t>(sizeof(void*) * 8);
    exchange->peer_round = exchange->round;
    done->set();
  }
}
