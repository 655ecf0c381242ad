/*
 * Keeps the one journal of the module and carries out what the test plug-ins share. Plug-in
 * callbacks pass through the note_ functions, which turn host calls into counters and last-seen
 * values, while check_answer marks which interfaces the host's objects answered. A test works from
 * the other side, through the exported C functions: it sets knobs, reads the journal and fires the
 * hooks a plug-in registered. Factory serves classes from the table it was built with and makes
 * objects through each entry's function.
 */
#include "tests/plugins/vst3/kit.h"

#include <cstring>
#include <string>

namespace kelvane::test_plugins3 {

namespace {

// Value-initialised, so plain counters start at zero. It lives in the module itself, so the
// pointer kelvane_test3_journal gives out is good only while the module stays loaded.
Journal the_journal{};

// One slot per hook: registering again replaces the earlier function, and registering null takes
// it out, since the exported callers test for null first.
std::int32_t (*edit_hook)(abi::ParamID, double) = nullptr;
std::int32_t (*resize_hook)(std::int32_t, std::int32_t) = nullptr;
void (*poke_hook)() = nullptr;

}  // namespace

Journal& journal() { return the_journal; }

// Compares exact names and takes the first match. A knob set to 0 answers 0; the fallback is only
// for a name that is not in the table.
std::int64_t knob(const char* name, std::int64_t fallback) {
  for (int i = 0; i < the_journal.knob_count; ++i)
    if (std::strcmp(the_journal.knobs[i].name, name) == 0) return the_journal.knobs[i].value;
  return fallback;
}

void on_edit(std::int32_t (*hook)(abi::ParamID, double)) { edit_hook = hook; }
void on_resize(std::int32_t (*hook)(std::int32_t, std::int32_t)) { resize_hook = hook; }
void on_poke(void (*hook)()) { poke_hook = hook; }

// Here size counts elements, not bytes, and must be at least 1 because the terminator is written
// in any case. Longer text is cut: "Level" into 4 elements becomes "Lev".
void put16(abi::TChar* out, std::size_t size, const char* ascii) {
  std::size_t i = 0;
  // Going through unsigned char keeps a byte above 127 from being sign-extended where char is
  // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (; ascii[i] && i + 1 < size; ++i) out[i] = static_cast<unsigned char>(ascii[i]);
  out[i] = 0;
}

void put8(char* out, std::size_t size, const char* text) {
  // strncpy fills the rest with zeros when the text is short but writes no terminator when it is
  // long, hence the zero set by hand. A size of 0 is not allowed, as size - 1 would wrap.
  std::strncpy(out, text, size - 1);
  out[size - 1] = 0;
}

// Reads to the end in pieces of up to 256 bytes. A null stream, an empty one and one whose first
// read fails all give an empty vector, so callers cannot tell these apart.
std::vector<std::uint8_t> read_all(abi::IBStream* stream) {
  std::vector<std::uint8_t> out;
  if (!stream) return out;
  check_answer<abi::IBStream>(stream, kAnswersStream);
  std::uint8_t buffer[256];
  for (;;) {
    // Reset on each pass, so a read that reports success without setting the count ends the loop
    // instead of appending the old length again.
    std::int32_t got = 0;
    if (stream->read(buffer, sizeof buffer, &got) != abi::kResultOk || got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

// Succeeds only when the stream reports the full length; a short write counts as failure and is
// not continued.
bool write_all(abi::IBStream* stream, const std::vector<std::uint8_t>& bytes) {
  if (!stream) return false;
  std::int32_t done = 0;
  auto* data = const_cast<std::uint8_t*>(bytes.data());
  return stream->write(data, static_cast<std::int32_t>(bytes.size()), &done) == abi::kResultOk &&
         done == static_cast<std::int32_t>(bytes.size());
}

// The type and direction are copied into the answer unchecked, so the caller must pick the list
// that belongs to them. An unreadable entry is answered like an index out of range, and out stays
// untouched in both cases.
tresult bus_info(const std::vector<BusDef>& buses, std::int32_t type, std::int32_t dir, std::int32_t index,
                 abi::BusInfo& out) {
  if (index < 0 || static_cast<std::size_t>(index) >= buses.size() || !buses[index].readable)
    return abi::kInvalidArgument;
  const BusDef& bus = buses[index];
  out.media_type = type;
  out.direction = dir;
  out.channel_count = bus.channels;
  put16(out.name, bus.name);
  out.bus_type = bus.bus_type;
  out.flags = bus.flags;
  return abi::kResultOk;
}

// The journal holds one host name for component and controller alike, so the later successful call
// wins; if the host gives no name, the earlier one stays.
void note_initialize(abi::FUnknown* context, bool component) {
  ++(component ? the_journal.component_inits : the_journal.controller_inits);
  check_answer<abi::FUnknown>(context, kAnswersUnknown);
  check_answer<abi::IHostApplication>(context, kAnswersApplication);
  auto app = com::query<abi::IHostApplication>(context);
  if (!app) return;
  abi::TChar name[128];
  if (app->getName(name) != abi::kResultOk) return;
  std::size_t i = 0;
  // Narrows each 16-bit unit to its low byte, which keeps ASCII names intact, and stops one short
  // of the array to leave room for the zero.
  for (; name[i] && i + 1 < sizeof the_journal.host_name; ++i) the_journal.host_name[i] = static_cast<char>(name[i]);
  the_journal.host_name[i] = 0;
}

// Keeps the first kMax calls and goes on counting after that, so activations can be larger than
// the number of entries stored.
void note_activation(std::int32_t type, std::int32_t dir, std::int32_t index, abi::TBool state) {
  if (the_journal.activations < Journal::kMax)
    the_journal.activated[the_journal.activations] = {type, dir, index, state};
  ++the_journal.activations;
}

// Sample, bus and channel counts describe the latest block. Context, events and parameter points
// are replaced only by a block that brings some, so a test can still read them after empty blocks
// have followed.
void note_process(abi::ProcessData& data) {
  Journal& j = the_journal;
  ++j.process_calls;
  j.last_samples = data.num_samples;
  j.last_inputs = data.num_inputs;
  j.last_outputs = data.num_outputs;
  j.last_input_channels = data.num_inputs > 0 ? data.inputs[0].num_channels : 0;
  if (data.num_inputs > 0 && data.inputs[0].num_channels > 0 && data.num_samples > 0) {
    j.last_input_left = data.inputs[0].channel_buffers32[0][0];
    // A mono input has no second channel, so its first sample is noted as the right one too.
    j.last_input_right = data.inputs[0].channel_buffers32[data.inputs[0].num_channels > 1 ? 1 : 0][0];
  }
  if (data.process_context) j.context = *data.process_context;
  if (data.input_events && data.input_events->getEventCount() > 0) {
    // This is the host's full count, even where only the first kMax events are stored; readers of
    // the array must limit themselves.
    j.event_count = data.input_events->getEventCount();
    for (std::int32_t i = 0; i < j.event_count && i < Journal::kMax; ++i) data.input_events->getEvent(i, &j.events[i]);
  }
  check_answer<abi::IEventList>(data.input_events, kAnswersEvents);
  check_answer<abi::IParameterChanges>(data.input_parameter_changes, kAnswersChanges);
  abi::IParameterChanges* changes = data.input_parameter_changes;
  if (changes && changes->getParameterCount() > 0) {
    check_answer<abi::IParamValueQueue>(changes->getParameterData(0), kAnswersQueue);
    // Points of all queues go into one list in queue order: queues with 2 and 3 points give five
    // entries. The count never passes kMax, unlike the event count.
    j.point_count = 0;
    for (std::int32_t q = 0; q < changes->getParameterCount(); ++q) {
      abi::IParamValueQueue* queue = changes->getParameterData(q);
      for (std::int32_t p = 0; queue && p < queue->getPointCount() && j.point_count < Journal::kMax; ++p) {
        ParamPoint& point = j.points[j.point_count++];
        point.id = queue->getParameterId();
        queue->getPoint(p, &point.offset, &point.value);
      }
    }
  }
}

// A ring, unlike the activations: once kMax calls are stored, the next one overwrites slot 0, so
// the latest calls are kept. The offset is 0 because a direct set has no place in a block.
void note_set_param(abi::ParamID id, double value) {
  the_journal.set_param[the_journal.set_params % Journal::kMax] = {id, 0, value};
  ++the_journal.set_params;
}

// Reads the same three keys that send_message writes. An attribute that is not found leaves no
// change in the text and binary size of an earlier message.
void note_message(abi::IMessage* message, bool to_component) {
  if (!message) return;
  ++(to_component ? the_journal.component_messages : the_journal.controller_messages);
  const char* id = message->getMessageID();
  put8(the_journal.last_message, id ? id : "");
  abi::IAttributeList* attributes = message->getAttributes();
  if (!attributes) return;
  attributes->getInt("number", &the_journal.last_message_int);
  abi::TChar text[16];
  // The size is given in bytes, as the interface asks: 16 units of two bytes make 32.
  if (attributes->getString("text", text, sizeof text) == abi::kResultOk) {
    std::size_t i = 0;
    for (; text[i]; ++i) the_journal.last_message_text[i] = static_cast<char>(text[i]);
    the_journal.last_message_text[i] = 0;
  }
  const void* data = nullptr;
  std::uint32_t size = 0;
  if (attributes->getBinary("bytes", &data, &size) == abi::kResultOk) the_journal.last_message_binary = size;
}

// True means that the host made a message and the peer's notify was called; what notify answered
// is not looked at.
bool send_message(abi::FUnknown* host, abi::IConnectionPoint* peer, const char* id, std::int64_t number) {
  auto app = com::query<abi::IHostApplication>(host);
  if (!app || !peer) return false;
  abi::Uid cid = abi::IMessage::iid, iid = abi::IMessage::iid;
  void* obj = nullptr;
  if (app->createInstance(cid.bytes, iid.bytes, &obj) != abi::kResultOk || !obj) return false;
  // createInstance already handed over a reference, so adopt takes it without adding another. It
  // is dropped on return, and a peer that wants the message longer needs its own.
  auto message = com::Ptr<abi::IMessage>::adopt(static_cast<abi::IMessage*>(obj));
  check_answer<abi::IMessage>(message.get(), kAnswersMessage);
  message->setMessageID(id);
  abi::IAttributeList* attributes = message->getAttributes();
  check_answer<abi::IAttributeList>(attributes, kAnswersAttributes);
  attributes->setInt("number", number);
  attributes->setString("text", u"hi there");
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  attributes->setBinary("bytes", bytes, sizeof bytes);
  peer->notify(message.get());
  return true;
}

// Lower versions hide the newer interfaces although the object implements them: with version 1, a
// query for IPluginFactory2 gets null and kNoInterface.
tresult Factory::queryInterface(const char* iid, void** obj) {
  if (!iid || !obj) return abi::kInvalidArgument;
  const bool answers = vst3host::util::tuid_eq(iid, abi::FUnknown::iid) ||
                       vst3host::util::tuid_eq(iid, abi::IPluginFactory::iid) ||
                       (version_ >= 2 && vst3host::util::tuid_eq(iid, abi::IPluginFactory2::iid)) ||
                       (version_ >= 3 && vst3host::util::tuid_eq(iid, abi::IPluginFactory3::iid));
  if (!answers) {
    *obj = nullptr;
    return abi::kNoInterface;
  }
  // This reference belongs to the caller, who must release it.
  addRef();
  *obj = static_cast<abi::IPluginFactory3*>(this);
  return abi::kResultOk;
}

tresult Factory::getFactoryInfo(abi::PFactoryInfo* info) {
  if (!info) return abi::kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  put8(info->vendor, kVendor);
  put8(info->url, kUrl);
  put8(info->email, "tests@kelvane.test");
  return abi::kResultOk;
}

namespace {

// What every version of the class info begins with.
template <typename Info>
void fill_head(Info& info, const ClassDef& c) {
  // An id is 16 raw bytes and may contain zeros, so it is copied by length, not as text.
  std::memcpy(info.cid, c.cid.bytes, 16);
  info.cardinality = abi::kManyInstances;
  put8(info.category, c.category);
}

}  // namespace

tresult Factory::getClassInfo(std::int32_t index, abi::PClassInfo* info) {
  if (!info || index < 0 || index >= countClasses()) return abi::kInvalidArgument;
  const ClassDef& c = classes_[index];
  fill_head(*info, c);
  put8(info->name, c.name);
  return abi::kResultOk;
}

tresult Factory::getClassInfo2(std::int32_t index, abi::PClassInfo2* info) {
  if (!info || index < 0 || index >= countClasses()) return abi::kInvalidArgument;
  const ClassDef& c = classes_[index];
  fill_head(*info, c);
  put8(info->name, c.name);
  info->class_flags = 0;
  put8(info->sub_categories, c.subcategories);
  put8(info->vendor, "");
  put8(info->version, "2.0.0");
  put8(info->sdk_version, "VST 3.7.0");
  return abi::kResultOk;
}

// The version texts differ from those of getClassInfo2, 3.1.4 against 2.0.0, which shows which of
// the two calls a host used.
tresult Factory::getClassInfoUnicode(std::int32_t index, abi::PClassInfoW* info) {
  if (!info || index < 0 || index >= countClasses()) return abi::kInvalidArgument;
  const ClassDef& c = classes_[index];
  fill_head(*info, c);
  put16(info->name, c.name);
  info->class_flags = 0;
  put8(info->sub_categories, c.subcategories);
  put16(info->vendor, kVendor);
  put16(info->version, "3.1.4");
  put16(info->sdk_version, "VST 3.7.9");
  return abi::kResultOk;
}

// An entry without a make function is passed over, so a class can be listed and still end in
// kResultFalse with a null object.
tresult Factory::createInstance(abi::FIDString cid, abi::FIDString iid, void** obj) {
  if (!cid || !iid || !obj) return abi::kInvalidArgument;
  *obj = nullptr;
  for (const ClassDef& c : classes_) {
    if (!vst3host::util::tuid_eq(cid, c.cid) || !c.make) continue;
    abi::FUnknown* made = c.make();
    const tresult result = made->queryInterface(iid, obj);
    // Drops the reference that make gave. After a successful query the caller's own remains; after
    // a failed one this destroys the object.
    made->release();
    return result;
  }
  return abi::kResultFalse;
}

tresult Factory::setHostContext(abi::FUnknown* context) {
  ++the_journal.host_context_set;
  the_journal.host_context_is_app = static_cast<bool>(com::query<abi::IHostApplication>(context));
  return abi::kResultOk;
}

}  // namespace kelvane::test_plugins3

using namespace kelvane::test_plugins3;

KELVANE_EXPORT Journal* kelvane_test3_journal() { return &journal(); }

// An existing name is overwritten even when the table is full; a new name is then dropped without
// notice. The name is copied, so the caller's string need not outlive the call.
KELVANE_EXPORT void kelvane_test3_set(const char* name, std::int64_t value) {
  Journal& j = journal();
  for (int i = 0; i < j.knob_count; ++i) {
    if (std::strcmp(j.knobs[i].name, name) == 0) {
      j.knobs[i].value = value;
      return;
    }
  }
  if (j.knob_count == 32) return;
  put8(j.knobs[j.knob_count].name, name);
  j.knobs[j.knob_count++].value = value;
}

KELVANE_EXPORT std::int32_t kelvane_test3_edit(abi::ParamID id, double value) {
  return edit_hook ? edit_hook(id, value) : abi::kResultFalse;
}

KELVANE_EXPORT std::int32_t kelvane_test3_resize(std::int32_t width, std::int32_t height) {
  return resize_hook ? resize_hook(width, height) : abi::kResultFalse;
}

KELVANE_EXPORT void kelvane_test3_poke() {
  if (poke_hook) poke_hook();
}

#ifdef _WIN32
// Windows modules are entered without their handle: the loader gave it to DllMain already.
KELVANE_EXPORT bool InitDll() {
  // Counted before the plug-in answers, so a refused entry shows in the journal too.
  ++journal().module_entries;
  return accept_module_entry();
}

KELVANE_EXPORT bool ExitDll() {
  ++journal().module_exits;
  return true;
}
#else
KELVANE_EXPORT bool ModuleEntry(void* handle) {
  ++journal().module_entries;
  journal().entry_handle_given = handle != nullptr;
  return accept_module_entry();
}

KELVANE_EXPORT bool ModuleExit() {
  ++journal().module_exits;
  return true;
}
#endif
