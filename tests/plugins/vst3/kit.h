#pragma once
// Shared plumbing of the VST 3 test plug-ins: the journal, knobs, the class factory, buses, streams and the test
// hooks, built from our own interface definitions.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/plugins/vst3/journal.h"
#include "vst3host/com.h"

#define KELVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace kelvane::test_plugins3 {

namespace com = vst3host::com;
using abi::tresult;

Journal& journal();

// A knob the test set through kelvane_test3_set, else the fallback.
std::int64_t knob(const char* name, std::int64_t fallback);

// Defined by each plug-in: what its ModuleEntry answers.
bool accept_module_entry();

// The test hooks forward to what the plug-in registered.
void on_edit(std::int32_t (*hook)(abi::ParamID id, double value));
void on_resize(std::int32_t (*hook)(std::int32_t width, std::int32_t height));
void on_poke(void (*hook)());

void put16(abi::TChar* out, std::size_t size, const char* ascii);
void put8(char* out, std::size_t size, const char* text);
template <std::size_t N>
void put16(abi::TChar (&out)[N], const char* ascii) {
  put16(out, N, ascii);
}
template <std::size_t N>
void put8(char (&out)[N], const char* text) {
  put8(out, N, text);
}

std::vector<std::uint8_t> read_all(abi::IBStream* stream);
bool write_all(abi::IBStream* stream, const std::vector<std::uint8_t>& bytes);

struct BusDef {
  const char* name;
  std::int32_t channels;
  std::int32_t bus_type;
  std::uint32_t flags;
  bool readable = true;
};
// The info of bus `index` of a list, as getBusInfo answers it.
tresult bus_info(const std::vector<BusDef>& buses, std::int32_t type, std::int32_t dir, std::int32_t index,
                 abi::BusInfo& out);

// Journal entries every plug-in makes the same way.
void note_initialize(abi::FUnknown* context, bool component);
void note_activation(std::int32_t type, std::int32_t dir, std::int32_t index, abi::TBool state);
void note_process(abi::ProcessData& data);
void note_set_param(abi::ParamID id, double value);
void note_message(abi::IMessage* message, bool to_component);
// Sends a message through a host-made IMessage to the peer; false when the host makes none.
bool send_message(abi::FUnknown* host, abi::IConnectionPoint* peer, const char* id, std::int64_t number);

// A class of a factory: its id, texts and how to make an object of it (one reference, as FUnknown).
struct ClassDef {
  abi::Uid cid;
  const char* category;
  const char* name;
  const char* subcategories;
  abi::FUnknown* (*make)();
};

// A factory of version 1, 2 or 3 (answering the ids of its version and below).
class Factory final : public com::Object<abi::IPluginFactory3> {
 public:
  Factory(int version, std::vector<ClassDef> classes) : version_(version), classes_(std::move(classes)) {}

  tresult queryInterface(const char* iid, void** obj) override;
  tresult getFactoryInfo(abi::PFactoryInfo* info) override;
  std::int32_t countClasses() override { return static_cast<std::int32_t>(classes_.size()); }
  tresult getClassInfo(std::int32_t index, abi::PClassInfo* info) override;
  tresult createInstance(abi::FIDString cid, abi::FIDString iid, void** obj) override;
  tresult getClassInfo2(std::int32_t index, abi::PClassInfo2* info) override;
  tresult getClassInfoUnicode(std::int32_t index, abi::PClassInfoW* info) override;
  tresult setHostContext(abi::FUnknown* context) override;

 private:
  int version_;
  std::vector<ClassDef> classes_;
};

inline constexpr const char* kVendor = "Kelvane Tests";
inline constexpr const char* kUrl = "https://kelvane.test";

}  // namespace kelvane::test_plugins3
