/*
 * Implements the objects that plug-ins call back into: the application object makes messages and
 * attribute lists, a message carries one list, and the memory stream holds state bytes. A list
 * stores each value under a string id as a variant, and a getter answers only for its own type.
 * Storing and creating run inside com::guarded or a local try, so that running out of memory does
 * not throw into the plug-in. The stream has a single position, shared by reading, writing and
 * seeking.
 */
#include "vst3host/host.h"

#include <algorithm>
#include <cstring>

namespace vst3host::host {

abi::tresult HostApp::getName(abi::TChar* name) {
  if (!name) return abi::kInvalidArgument;
  // VST 3 passes the name as a String128, so the buffer holds 128 UTF-16 units.
  util::put_utf16(name, 128, kHostName);
  return abi::kResultOk;
}

abi::tresult HostApp::createInstance(char* cid, char* iid, void** obj) {
  if (!cid || !iid || !obj) return abi::kInvalidArgument;
  *obj = nullptr;
  return com::guarded([&] {
    // Class id and interface id must both be the id of the same interface; a mixed request falls
    // through to kResultFalse with a null object.
    const auto asks = [&](const abi::Uid& id) { return util::tuid_eq(cid, id) && util::tuid_eq(iid, id); };
    if (asks(abi::IMessage::iid)) {
      auto attributes = com::make<HostAttributes>();
      if (!attributes) return abi::kOutOfMemory;
      // The object starts with a count of 1, and the raw pointer hands that one reference to the
      // plug-in, which has to release it.
      auto* message = new (std::nothrow) HostMessage(std::move(attributes));
      if (!message) return abi::kOutOfMemory;
      *obj = static_cast<abi::IMessage*>(message);
      return abi::kResultOk;
    }
    if (asks(abi::IAttributeList::iid)) {
      auto* attributes = new (std::nothrow) HostAttributes;
      if (!attributes) return abi::kOutOfMemory;
      *obj = static_cast<abi::IAttributeList*>(attributes);
      return abi::kResultOk;
    }
    return abi::kResultFalse;
  });
}

abi::tresult HostAttributes::set(abi::AttrID id, AttrValue value) {
  return com::guarded([&] {
    // Replaces an earlier value even if its type differs: setInt followed by setFloat on one id
    // leaves only the float.
    values_.insert_or_assign(std::string(id), std::move(value));
    return abi::kResultOk;
  });
}

const AttrValue* HostAttributes::find(abi::AttrID id) const {
  // The map's std::less<> compares keys with a string_view directly, so a lookup allocates nothing
  // and needs no guard.
  const auto found = values_.find(std::string_view(id));
  return found == values_.end() ? nullptr : &found->second;
}

abi::tresult HostAttributes::setInt(abi::AttrID id, std::int64_t value) {
  if (!id) return abi::kInvalidArgument;
  return set(id, value);
}

abi::tresult HostAttributes::getInt(abi::AttrID id, std::int64_t* value) {
  if (!id) return abi::kInvalidArgument;
  const AttrValue* v = find(id);
  // A missing id, another type and a null output all answer kResultFalse. Nothing is converted, so
  // a stored float cannot be read as an integer.
  if (!v || !std::holds_alternative<std::int64_t>(*v) || !value) return abi::kResultFalse;
  *value = std::get<std::int64_t>(*v);
  return abi::kResultOk;
}

abi::tresult HostAttributes::setFloat(abi::AttrID id, double value) {
  if (!id) return abi::kInvalidArgument;
  return set(id, value);
}

abi::tresult HostAttributes::getFloat(abi::AttrID id, double* value) {
  if (!id) return abi::kInvalidArgument;
  const AttrValue* v = find(id);
  if (!v || !std::holds_alternative<double>(*v) || !value) return abi::kResultFalse;
  *value = std::get<double>(*v);
  return abi::kResultOk;
}

abi::tresult HostAttributes::setString(abi::AttrID id, const abi::TChar* string) {
  if (!id || !string) return abi::kInvalidArgument;
  return com::guarded([&] {
    std::u16string text(string);
    // The terminator is stored as part of the text, so "abc" takes four units and the size is
    // never 0, which getString relies on.
    text.push_back(0);
    return set(id, std::move(text));
  });
}

abi::tresult HostAttributes::getString(abi::AttrID id, abi::TChar* string, std::uint32_t size_in_bytes) {
  if (!id) return abi::kInvalidArgument;
  const AttrValue* v = find(id);
  // One byte cannot hold a UTF-16 unit: n would be 0 and the write to string[n - 1] would land
  // before the buffer.
  if (!string || !v || !std::holds_alternative<std::u16string>(*v) || size_in_bytes <= 1) return abi::kResultFalse;
  const auto& text = std::get<std::u16string>(*v);
  // The size is in bytes, two per unit. With "abc" stored and 6 bytes offered, n is 3 and the last
  // unit is overwritten, giving "ab"; with 8 bytes the final write hits the stored terminator.
  const std::size_t n = std::min<std::size_t>(text.size(), size_in_bytes / 2);
  std::memcpy(string, text.data(), n * sizeof(abi::TChar));
  string[n - 1] = 0;
  return abi::kResultOk;
}

abi::tresult HostAttributes::setBinary(abi::AttrID id, const void* data, std::uint32_t size_in_bytes) {
  if (!id) return abi::kInvalidArgument;
  return com::guarded([&] {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return set(id, data ? std::vector<std::uint8_t>(bytes, bytes + size_in_bytes) : std::vector<std::uint8_t>{});
  });
}

abi::tresult HostAttributes::getBinary(abi::AttrID id, const void** data, std::uint32_t* size_in_bytes) {
  if (!id) return abi::kInvalidArgument;
  const AttrValue* v = find(id);
  if (!data || !size_in_bytes || !v || !std::holds_alternative<std::vector<std::uint8_t>>(*v))
    return abi::kResultFalse;
  // The caller gets a pointer into the stored vector, not a copy, so it is valid only until this
  // id is set again or the list is destroyed.
  const auto& bytes = std::get<std::vector<std::uint8_t>>(*v);
  *data = bytes.data();
  *size_in_bytes = static_cast<std::uint32_t>(bytes.size());
  return abi::kResultOk;
}

void HostMessage::setMessageID(abi::FIDString id) {
  try {
    if (id) {
      id_ = std::string(id);
    } else {
      id_.reset();
    }
  } catch (...) {
    id_.reset();  // out of memory: the message is left without an id
  }
}

abi::tresult MemStream::read(void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_read) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  // A seek may have left the position past the end, where nothing is available.
  const std::int64_t available = position_ < size ? size - position_ : 0;
  // A negative request counts as 0. With 10 bytes held, position 8 and 5 requested, count is 2;
  // the result is still kResultOk, so only num_bytes_read shows the short read.
  const std::int64_t count = std::min<std::int64_t>(std::max<std::int32_t>(num_bytes, 0), available);
  if (buffer && count > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
  position_ += count;
  if (num_bytes_read) *num_bytes_read = static_cast<std::int32_t>(count);
  return abi::kResultOk;
}

abi::tresult MemStream::write(void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_written) {
  if (!buffer || num_bytes < 0) return abi::kInvalidArgument;
  return com::guarded([&] {
    std::int64_t end = 0;
    // Checked before anything is resized, and with overflow detection because a seek can put the
    // position near the 64-bit limit.
    if (__builtin_add_overflow(position_, num_bytes, &end) || end > kMaxSize) return abi::kOutOfMemory;
    // A gap left by seeking is zero-filled: with 4 bytes held, position 10 and 2 bytes written,
    // the buffer grows to 12 and bytes 4 to 9 are zero.
    if (end > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(end), 0);
    if (num_bytes > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(num_bytes));
    position_ = end;
    if (num_bytes_written) *num_bytes_written = num_bytes;
    return abi::kResultOk;
  });
}

abi::tresult MemStream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) {
  std::int64_t base = 0;
  switch (mode) {
    case abi::IBStream::kIBSeekSet: base = 0; break;
    case abi::IBStream::kIBSeekCur: base = position_; break;
    case abi::IBStream::kIBSeekEnd: base = static_cast<std::int64_t>(bytes_.size()); break;
    default: return abi::kInvalidArgument;
  }
  std::int64_t target = 0;
  // A target before the start is refused and the position stays; one past the end is accepted.
  if (__builtin_add_overflow(base, pos, &target) || target < 0) return abi::kResultFalse;
  position_ = target;
  if (result) *result = position_;
  return abi::kResultOk;
}

abi::tresult MemStream::tell(std::int64_t* pos) {
  if (!pos) return abi::kInvalidArgument;
  *pos = position_;
  return abi::kResultOk;
}

}  // namespace vst3host::host
