#pragma once
// The host's own VST 3 objects that plug-ins talk back through: the application object, messages with their
// attribute lists (between a component and its controller), and memory streams for states.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vst3host/abi.h"
#include "vst3host/com.h"

namespace vst3host::host {

// The name the host gives plug-ins.
inline constexpr const char* kHostName = "Kelvane";

// Given to initialize and to the factory's host context; makes messages and attribute lists on request.
class HostApp final : public com::Object<abi::IHostApplication> {
 public:
  abi::tresult getName(abi::TChar* name) override;
  abi::tresult createInstance(char* cid, char* iid, void** obj) override;
};

// One value of an attribute list: integer, float, UTF-16 string (stored with its NUL) or bytes.
using AttrValue = std::variant<std::int64_t, double, std::u16string, std::vector<std::uint8_t>>;

class HostAttributes final : public com::Object<abi::IAttributeList> {
 public:
  abi::tresult setInt(abi::AttrID id, std::int64_t value) override;
  abi::tresult getInt(abi::AttrID id, std::int64_t* value) override;
  abi::tresult setFloat(abi::AttrID id, double value) override;
  abi::tresult getFloat(abi::AttrID id, double* value) override;
  abi::tresult setString(abi::AttrID id, const abi::TChar* string) override;
  abi::tresult getString(abi::AttrID id, abi::TChar* string, std::uint32_t size_in_bytes) override;
  abi::tresult setBinary(abi::AttrID id, const void* data, std::uint32_t size_in_bytes) override;
  abi::tresult getBinary(abi::AttrID id, const void** data, std::uint32_t* size_in_bytes) override;

 private:
  abi::tresult set(abi::AttrID id, AttrValue value);
  const AttrValue* find(abi::AttrID id) const;
  std::map<std::string, AttrValue, std::less<>> values_;
};

class HostMessage final : public com::Object<abi::IMessage> {
 public:
  // Owns one reference to the attribute list.
  explicit HostMessage(com::Ptr<HostAttributes> attributes) : attributes_(std::move(attributes)) {}
  abi::FIDString getMessageID() override { return id_ ? id_->c_str() : nullptr; }
  void setMessageID(abi::FIDString id) override;
  abi::IAttributeList* getAttributes() override { return attributes_.get(); }

 private:
  std::optional<std::string> id_;
  com::Ptr<HostAttributes> attributes_;
};

// A growable byte buffer with a read/write position.
class MemStream final : public com::Object<abi::IBStream> {
 public:
  // Largest buffer a stream grows to: a write beyond answers kOutOfMemory instead of zero-filling whatever a
  // plug-in's seek asked for (which would take the host down).
  static constexpr std::int64_t kMaxSize = std::int64_t{1} << 30;

  // Empty, for a plug-in to write into.
  MemStream() = default;
  // Holding a copy of the bytes at position 0, for a plug-in to read.
  explicit MemStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  abi::tresult read(void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_read) override;
  abi::tresult write(void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_written) override;
  abi::tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) override;
  abi::tresult tell(std::int64_t* pos) override;

  // The whole buffer, wherever the position ended.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace vst3host::host
