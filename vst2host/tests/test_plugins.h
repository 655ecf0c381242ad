#pragma once
// Access to the test plug-ins built into <build>/tests/plugins and to what they recorded.

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/queue.h"
#include "platform/dynamic_library.h"
#include "tests/plugins/journal.h"
#include "tests/support/environment.h"

namespace vst2host::testing {

#ifdef _WIN32
inline constexpr const char* kPluginExtension = ".dll";
#else
inline constexpr const char* kPluginExtension = ".so";
#endif

inline std::filesystem::path test_plugin(const std::string& name) {
  return kelvane::testing::build_dir() / "tests" / "plugins" / (name + kPluginExtension);
}

inline std::shared_ptr<engine::queue::Transport> fresh_transport(double tempo = 120.0) {
  return std::make_shared<engine::queue::Transport>(tempo);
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
