// The binary interface's facts that the compiler cannot check alone: ids as published, byte for byte, and every
// method in its table slot.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vst3host/abi.h"
#include "vst3host/util.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vst3host::abi {
namespace {

// The expected texts are the same on every platform, although the bytes are not: on Windows they
// lie in memory as a GUID, which the next test checks. uid_text therefore has to give the
// published order from either layout.
TEST(Vst3Abi, InterfaceIdsAsPublished) {
  struct Case {
    const char* name;
    Uid iid;
    const char* text;
  };
  const Case cases[] = {
      {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
      {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
      {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
      {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
      {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
      {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
      {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
      {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
      {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
      {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
      {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
      {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
      {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
      {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
      {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
      {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
      {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
      {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
      {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
      {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
      {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
      {"IRunLoop", IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
      {"IEventHandler", IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
      {"ITimerHandler", ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.text;
    EXPECT_EQ(util::uid_text(c.iid.bytes), expected) << c.name;
  }
}

#ifdef _WIN32
// Windows plug-ins compare ids as GUIDs in memory.
TEST(Vst3Abi, IdsAreGuidsInMemory) {
  // The first three fields of a GUID are little-endian integers, so 0x7A4D811C lies in memory as
  // 1C 81 4D 7A, while the last eight bytes stand as written. The comparison of raw memory would
  // miss none of these swaps.
  const GUID factory = {0x7A4D811C, 0x5211, 0x4A1F, {0xAE, 0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F}};
  EXPECT_EQ(std::memcmp(IPluginFactory::iid.bytes, &factory, 16), 0);
  const GUID unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_EQ(std::memcmp(FUnknown::iid.bytes, &unknown, 16), 0);
}

// Result codes cross the binary boundary as plain integers, so a plug-in built against COM's own
// constants must see the same numbers.
TEST(Vst3Abi, ResultCodesAreComs) {
  EXPECT_EQ(kNoInterface, E_NOINTERFACE);
  EXPECT_EQ(kResultOk, S_OK);
  EXPECT_EQ(kResultFalse, S_FALSE);
  EXPECT_EQ(kInvalidArgument, E_INVALIDARG);
  EXPECT_EQ(kNotImplemented, E_NOTIMPL);
  EXPECT_EQ(kInternalError, E_FAIL);
  EXPECT_EQ(kNotInitialized, E_UNEXPECTED);
  EXPECT_EQ(kOutOfMemory, E_OUTOFMEMORY);
}
#else
// Outside Windows the codes are small integers. kResultFalse is 1 and kResultOk is 0, so a result
// has to be compared with a named code and not read as a truth value.
TEST(Vst3Abi, ResultCodesOfTheNonWindowsBuild) {
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kResultOk, 0);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kInvalidArgument, 2);
  EXPECT_EQ(kOutOfMemory, 6);
}
#endif

// The table slot a virtual method occupies: a pointer to a virtual member holds 1 + its byte offset in the table.
template <typename M>
std::ptrdiff_t slot(M method) {
  // The calculation relies on a two-word member pointer, the function word followed by the
  // adjustment of this. A compiler that uses another size is stopped here instead of yielding
  // meaningless slots.
  static_assert(sizeof(M) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  // A member pointer cannot be cast to an integer, so its bytes are copied. With 8-byte pointers,
  // release() at byte offset 16 is held as 17, and (17 - 1) / 8 gives slot 2.
  std::memcpy(raw, &method, sizeof raw);
  return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Calls across the boundary go by slot and not by name, so a method moved, added or left out in a
// declaration would make the host call a different one. FUnknown takes slots 0 to 2, and an
// interface derived directly from it begins at 3. Checking a late method also covers the number of
// methods declared before it.
TEST(Vst3Abi, MethodsSitInTheirTableSlots) {
  EXPECT_EQ(slot(&FUnknown::queryInterface), 0);
  EXPECT_EQ(slot(&FUnknown::release), 2);
  EXPECT_EQ(slot(&IBStream::read), 3);
  EXPECT_EQ(slot(&IBStream::tell), 6);
  EXPECT_EQ(slot(&IPluginBase::initialize), 3);
  EXPECT_EQ(slot(&IPluginBase::terminate), 4);
  EXPECT_EQ(slot(&IPluginFactory::getFactoryInfo), 3);
  EXPECT_EQ(slot(&IPluginFactory::createInstance), 6);
  // Each factory version extends the one before, so its methods continue the numbering:
  // createInstance is 6, getClassInfo2 is 7 and getClassInfoUnicode is 8.
  EXPECT_EQ(slot(&IPluginFactory2::getClassInfo2), 7);
  EXPECT_EQ(slot(&IPluginFactory3::getClassInfoUnicode), 8);
  EXPECT_EQ(slot(&IPluginFactory3::setHostContext), 9);
  // IComponent inherits initialize and terminate in slots 3 and 4, so its own methods begin at 5.
  // The same holds for IEditController below.
  EXPECT_EQ(slot(&IComponent::getControllerClassId), 5);
  EXPECT_EQ(slot(&IComponent::getBusInfo), 8);
  EXPECT_EQ(slot(&IComponent::activateBus), 10);
  EXPECT_EQ(slot(&IComponent::getState), 13);
  // This interface does not extend IPluginBase, so its own methods begin at 3 again.
  EXPECT_EQ(slot(&IAudioProcessor::setBusArrangements), 3);
  EXPECT_EQ(slot(&IAudioProcessor::setupProcessing), 7);
  EXPECT_EQ(slot(&IAudioProcessor::process), 9);
  EXPECT_EQ(slot(&IAudioProcessor::getTailSamples), 10);
  EXPECT_EQ(slot(&IEditController::setComponentState), 5);
  EXPECT_EQ(slot(&IEditController::getParameterInfo), 9);
  EXPECT_EQ(slot(&IEditController::setParamNormalized), 15);
  EXPECT_EQ(slot(&IEditController::createView), 17);
  EXPECT_EQ(slot(&IComponentHandler::restartComponent), 6);
  EXPECT_EQ(slot(&IConnectionPoint::notify), 5);
  EXPECT_EQ(slot(&IMessage::getAttributes), 5);
  EXPECT_EQ(slot(&IAttributeList::setString), 7);
  EXPECT_EQ(slot(&IAttributeList::getBinary), 10);
  EXPECT_EQ(slot(&IHostApplication::createInstance), 4);
  EXPECT_EQ(slot(&IParamValueQueue::addPoint), 6);
  EXPECT_EQ(slot(&IParameterChanges::addParameterData), 5);
  EXPECT_EQ(slot(&IEventList::addEvent), 5);
  EXPECT_EQ(slot(&IMidiMapping::getMidiControllerAssignment), 3);
  EXPECT_EQ(slot(&IUnitInfo::getProgramListInfo), 6);
  EXPECT_EQ(slot(&IUnitInfo::getUnitByBus), 13);
  EXPECT_EQ(slot(&IUnitInfo::setUnitProgramData), 14);
  EXPECT_EQ(slot(&IPlugView::attached), 4);
  EXPECT_EQ(slot(&IPlugView::getSize), 9);
  EXPECT_EQ(slot(&IPlugView::setFrame), 12);
  EXPECT_EQ(slot(&IPlugView::checkSizeConstraint), 14);
  EXPECT_EQ(slot(&IPlugFrame::resizeView), 3);
  // The last of four run loop methods: handlers take slots 3 and 4, timers 5 and 6.
  EXPECT_EQ(slot(&IRunLoop::unregisterTimer), 6);
  EXPECT_EQ(slot(&IEventHandler::onFDIsSet), 3);
  EXPECT_EQ(slot(&ITimerHandler::onTimer), 3);
}

}  // namespace
}  // namespace vst3host::abi
