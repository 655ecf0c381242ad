/*
 * Turns a plug-in's factory into plain class records and picks the one to host. list_classes
 * prefers the newest record version and falls back separately for each class. choose_class and
 * is_instrument then work on those records without calling the factory again.
 */
#include "vst3host/classes.h"

#include "vst3host/com.h"
#include "vst3host/util.h"

namespace vst3host::inspect {
namespace {

bool names_instrument(const ClassReport& c) { return c.subcategories.find("Instrument") != std::string::npos; }

}  // namespace

FactoryClasses list_classes(abi::IPluginFactory* factory, abi::FUnknown* host_context) {
  FactoryClasses out;
  auto factory3 = com::query<abi::IPluginFactory3>(factory);
  // Comes before the classes are counted, so the factory already has its host's context when it
  // answers.
  if (factory3) factory3->setHostContext(host_context);
  abi::PFactoryInfo info{};
  if (factory->getFactoryInfo(&info) == abi::kResultOk) {
    out.vendor = util::cstr_buf(info.vendor);
    out.url = util::cstr_buf(info.url);
  }
  auto factory2 = com::query<abi::IPluginFactory2>(factory);
  const std::int32_t count = factory->countClasses();
  for (std::int32_t i = 0; i < count; ++i) {
    abi::PClassInfo basic{};
    // A class that fails here is left out, so positions in out.classes can differ from factory
    // indexes; class_id still identifies the class.
    if (factory->getClassInfo(i, &basic) != abi::kResultOk) continue;
    ClassReport c;
    c.category = util::cstr_buf(basic.category);
    c.name = util::cstr_buf(basic.name);
    c.class_id = util::uid_text(basic.cid);
    abi::PClassInfoW wide{};
    abi::PClassInfo2 second{};
    // The wide record also replaces the name read above. If neither newer record can be read, the
    // class keeps what PClassInfo gave.
    if (factory3 && factory3->getClassInfoUnicode(i, &wide) == abi::kResultOk) {
      c.name = util::wstr_buf(wide.name);
      c.subcategories = util::cstr_buf(wide.sub_categories);
      c.vendor = util::wstr_buf(wide.vendor);
      c.version = util::wstr_buf(wide.version);
      c.sdk_version = util::wstr_buf(wide.sdk_version);
    } else if (factory2 && factory2->getClassInfo2(i, &second) == abi::kResultOk) {
      c.subcategories = util::cstr_buf(second.sub_categories);
      c.vendor = util::cstr_buf(second.vendor);
      c.version = util::cstr_buf(second.version);
      c.sdk_version = util::cstr_buf(second.sdk_version);
    }
    if (c.vendor.empty()) c.vendor = out.vendor;
    out.classes.push_back(std::move(c));
  }
  return out;
}

// An instrument beats other audio classes, and among equals the later one wins: effect,
// instrument, effect, instrument picks index 3. Without an audio module class the result is empty.
std::optional<std::size_t> choose_class(const std::vector<ClassReport>& classes) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (classes[i].category != abi::kAudioModuleClass) continue;
    if (chosen && names_instrument(classes[*chosen]) && !names_instrument(classes[i])) continue;
    chosen = i;
  }
  return chosen;
}

// Without the subcategory, one event input and no audio input still make an instrument; one event
// input and two audio inputs do not.
bool is_instrument(const ClassReport& chosen, std::int32_t event_inputs, std::int32_t audio_inputs) {
  return names_instrument(chosen) || (event_inputs > 0 && audio_inputs <= 0);
}

}  // namespace vst3host::inspect
