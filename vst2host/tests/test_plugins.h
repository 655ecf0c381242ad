#pragma once
// Access to the test plug-ins built into <build>/tests/plugins and to what they recorded.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/queue.h"
#include "platform/dynamic_library.h"
#include "tests/plugins/journal.h"
#include "tests/support/environment.h"
#include "vst2host/arch.h"
#include "vst2host/load.h"

namespace vst2host::testing {

inline std::filesystem::path test_plugin(const std::string& name) {
  return kelvane::testing::build_dir() / "tests" / "plugins" / (name + plugin::kPluginExtension);
}

// A 32-bit x86 plug-in file put at `to`: the test instrument's 32-bit build on Linux; on Windows, whose 64-bit tree
// builds no 32-bit plug-ins, the headers of a 32-bit DLL, all that telling machine kinds apart reads.
inline void put_x86_plugin(const std::filesystem::path& to) {
#ifdef _WIN32
  std::string headers(128, '\0');
  headers[0] = 'M', headers[1] = 'Z', headers[0x3C] = 64;
  headers[64] = 'P', headers[65] = 'E', headers[68] = 0x4C, headers[69] = 0x01;  // machine 0x14C: x86
  std::ofstream(to, std::ios::binary) << headers;
#else
  std::filesystem::copy_file(test_plugin("test-synth-32"), to);
#endif
}

inline std::shared_ptr<engine::queue::Transport> fresh_transport(double tempo = 120.0) {
  return std::make_shared<engine::queue::Transport>(tempo);
}

// A test plug-in loaded as the host loads it (at 48 kHz); a failure fails the test.
inline engine::plugin::LoadedPlugin must_load(const std::string& name,
                                              std::shared_ptr<engine::queue::Transport> transport = fresh_transport()) {
  auto loaded = plugin::load(test_plugin(name), 48000.0, std::move(transport));
  EXPECT_TRUE(loaded.ok()) << loaded.error().chain();
  return std::move(loaded).value();
}

// Holds the plug-in file loaded for the test's whole life, so that its journal outlives every close of the
// plug-in; the journal starts empty.
class JournalOf {
 public:
  explicit JournalOf(const std::string& plugin) {
    auto library = platform::DynamicLibrary::open(test_plugin(plugin));
    if (!library.ok()) return;
    library_.emplace(std::move(*library));
    auto get = library_->symbol(kelvane::test_plugins::kJournalSymbol);
    journal_ = get.ok() ? reinterpret_cast<kelvane::test_plugins::JournalProc>(*get)() : nullptr;
    if (journal_) std::memset(static_cast<void*>(journal_), 0, sizeof *journal_);
  }
  JournalOf(const JournalOf&) = delete;
  JournalOf& operator=(const JournalOf&) = delete;

  bool ok() const { return journal_ != nullptr; }
  const kelvane::test_plugins::Journal* operator->() const { return journal_; }

  std::vector<int> opcodes() const {
    return {journal_->opcodes, journal_->opcodes + journal_->opcode_count};
  }
  // The opcodes dispatched from the given one on (its first occurrence), or empty.
  std::vector<int> opcodes_from(int first) const {
    auto all = opcodes();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == first) return {all.begin() + static_cast<std::ptrdiff_t>(i), all.end()};
    return {};
  }
  bool saw(int opcode) const {
    for (int o : opcodes())
      if (o == opcode) return true;
    return false;
  }

 private:
  std::optional<platform::DynamicLibrary> library_;
  kelvane::test_plugins::Journal* journal_ = nullptr;
};

}  // namespace vst2host::testing
