#pragma once
// The VST 3 test bundles built into <build>/tests/plugins, and what their plug-ins recorded.

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/queue.h"
#include "platform/dynamic_library.h"
#include "vst3host/create.h"
#include "vst3host/module.h"
#include "tests/plugins/vst3/journal.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

namespace vst3host::testing {

namespace fs = std::filesystem;
using Journal = kelvane::test_plugins3::Journal;

inline fs::path bundle(const std::string& name) {
  return kelvane::testing::build_dir() / "tests" / "plugins" / (name + ".vst3");
}

inline fs::path binary(const std::string& name) {
  return bundle(name) / "Contents" / module::kBinaryFolder / (name + "." + module::kBinaryExtension);
}

inline std::shared_ptr<engine::queue::Transport> fresh_transport(double tempo = 120.0) {
  return std::make_shared<engine::queue::Transport>(tempo);
}

// The instance and processor of a test bundle at 48000 Hz, or a failed test.
inline engine::plugin::LoadedPlugin load(const std::string& name,
                                         std::shared_ptr<engine::queue::Transport> transport = nullptr,
                                         instance::PlugFrame::WindowSizer sizer = platform::set_client_size) {
  auto loaded = instance::create(bundle(name), 48000.0, transport ? transport : fresh_transport(), sizer);
  EXPECT_TRUE(loaded.ok()) << loaded.error().chain();
  return loaded.ok() ? std::move(*loaded) : engine::plugin::LoadedPlugin{};
}

// Holds the plug-in's library loaded for the test's whole life, so that its journal (cleared here) outlives
// every unload by the host, and reaches the plug-in's test hooks.
class PluginJournal {
 public:
  explicit PluginJournal(const std::string& name) {
    auto library = platform::DynamicLibrary::open(binary(name));
    if (!library.ok()) return;
    library_.emplace(std::move(*library));
    auto get = call<kelvane::test_plugins3::JournalProc>(kelvane::test_plugins3::kJournalSymbol);
    journal_ = get ? get() : nullptr;
    if (journal_) std::memset(static_cast<void*>(journal_), 0, sizeof *journal_);
  }
  PluginJournal(const PluginJournal&) = delete;
  PluginJournal& operator=(const PluginJournal&) = delete;

  bool ok() const { return journal_ != nullptr; }
  const Journal* operator->() const { return journal_; }
  const Journal& get() const { return *journal_; }

  void set(const char* knob, std::int64_t value) const {
    call<kelvane::test_plugins3::SetProc>(kelvane::test_plugins3::kSetSymbol)(knob, value);
  }
  // Acts as the plug-in's editor: a knob turned.
  std::int32_t edit(std::uint32_t id, double value) const {
    return call<kelvane::test_plugins3::EditProc>(kelvane::test_plugins3::kEditSymbol)(id, value);
  }
  // The open view asks its frame for a new size.
  std::int32_t resize(std::int32_t width, std::int32_t height) const {
    return call<kelvane::test_plugins3::ResizeProc>(kelvane::test_plugins3::kResizeSymbol)(width, height);
  }
  // Makes the open view's pipe readable.
  void poke() const { call<void (*)()>(kelvane::test_plugins3::kPokeSymbol)(); }

 private:
  template <typename F>
  F call(const char* symbol) const {
    auto address = library_->symbol(symbol);
    return address.ok() ? reinterpret_cast<F>(*address) : nullptr;
  }
  std::optional<platform::DynamicLibrary> library_;
  Journal* journal_ = nullptr;
};

}  // namespace vst3host::testing
