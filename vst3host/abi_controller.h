/*
 * Describes the interfaces by which a host edits a plug-in and both exchange messages. An edit in
 * the plug-in's editor goes through beginEdit, performEdit and endEdit on the host's
 * IComponentHandler, and the host passes the value on to the processor as a parameter change.
 * IConnectionPoint carries IMessage objects between component and controller. ParameterInfo's
 * unit_id leads to a UnitInfo, whose program_list_id leads to a ProgramListInfo.
 */
#pragma once
// VST 3 edit side: the edit controller and its parameters, the host's application object and component handler,
// connection points with their messages and attribute lists, MIDI controller mapping and units.

#include "vst3host/abi_component.h"

namespace vst3host::abi {

// A declaration is enough because createView needs just a pointer, and abi_view.h itself includes
// this header, so including it here would be circular.
class IPlugView;

struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 short_title;
  String128 units;
  // 0 means continuous; otherwise the parameter has step_count + 1 values. With 3 they are 0, 1/3,
  // 2/3 and 1 when normalized.
  std::int32_t step_count;
  ParamValue default_normalized_value;
  std::int32_t unit_id;
  std::int32_t flags;
};

enum ParameterFlags : std::int32_t {
  kCanAutomate = 1 << 0,
  kIsReadOnly = 1 << 1,
  kIsWrapAround = 1 << 2,
  kIsList = 1 << 3,
  kIsHidden = 1 << 4,
  kIsProgramChange = 1 << 15,
  kIsBypass = 1 << 16,
};

// These are bits, not alternatives: one restartComponent call can carry 10 for kIoChanged and
// kLatencyChanged together, so test each with a mask.
enum RestartFlags : std::int32_t {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
};

// The host's receiver of edits that the plug-in's editor makes.
class IComponentHandler : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue value_normalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(std::int32_t flags) = 0;
};

class IEditController : public IPluginBase {
 public:
  static constexpr Uid iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
  // Takes the state that the component's getState wrote, so the stream must be moved back to its
  // start between the two calls.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual std::int32_t getParameterCount() = 0;
  virtual tresult getParameterInfo(std::int32_t param_index, ParameterInfo& info) = 0;
  // No size is passed for string: the callee may fill a whole String128, so the buffer needs 128
  // units, 256 bytes.
  virtual tresult getParamStringByValue(ParamID id, ParamValue value_normalized, TChar* string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value_normalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The caller owns a reference to the returned view and must release it; null means there is no
  // editor.
  virtual IPlugView* createView(FIDString name) = 0;
};

using AttrID = const char*;

// Out parameters that the interface passes by reference are pointers here (the same in the binary interface):
// the host checks them for null.
class IAttributeList : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
  virtual tresult setInt(AttrID id, std::int64_t value) = 0;
  virtual tresult getInt(AttrID id, std::int64_t* value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double* value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  // The size counts bytes, not characters: a String128 buffer is passed as 256, and 128 would
  // offer just half of it.
  virtual tresult getString(AttrID id, TChar* string, std::uint32_t size_in_bytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, std::uint32_t size_in_bytes) = 0;
  // Hands out a pointer instead of filling a buffer, so the bytes must stay valid after the call
  // returns.
  virtual tresult getBinary(AttrID id, const void** data, std::uint32_t* size_in_bytes) = 0;
};

class IMessage : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
  // Links one direction, so the host calls it on both sides, each with the other, and undoes both
  // with disconnect before the objects are terminated.
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
  virtual tresult getName(TChar* name) = 0;
  // cid and iid each point to 16 raw bytes. Plug-ins ask here for new IMessage and IAttributeList
  // objects.
  virtual tresult createInstance(char* cid, char* iid, void** obj) = 0;
};

// MIDI controller numbers beyond the 128 control changes.
enum ControllerNumbers : std::int16_t { kAfterTouch = 128, kPitchBend = 129, kCtrlProgramChange = 130 };

class IMidiMapping : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
  // id is meaningful only when the call succeeds. After a restart with kMidiCCAssignmentChanged,
  // answers obtained earlier no longer hold.
  virtual tresult getMidiControllerAssignment(std::int32_t bus_index, std::int16_t channel,
                                              std::int16_t midi_controller_number, ParamID& id) = 0;
};

struct UnitInfo {
  std::int32_t id;
  std::int32_t parent_unit_id;
  String128 name;
  std::int32_t program_list_id;
};

struct ProgramListInfo {
  std::int32_t id;
  String128 name;
  std::int32_t program_count;
};

// Units and lists are enumerated by index, but programs are addressed through the list's id, so
// getProgramName takes the id found in ProgramListInfo, not the list_index used to fetch it.
class IUnitInfo : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
  virtual std::int32_t getUnitCount() = 0;
  virtual tresult getUnitInfo(std::int32_t unit_index, UnitInfo& info) = 0;
  virtual std::int32_t getProgramListCount() = 0;
  virtual tresult getProgramListInfo(std::int32_t list_index, ProgramListInfo& info) = 0;
  virtual tresult getProgramName(std::int32_t list_id, std::int32_t program_index, TChar* name) = 0;
  virtual tresult getProgramInfo(std::int32_t list_id, std::int32_t program_index, const char* attribute_id,
                                 TChar* attribute_value) = 0;
  virtual tresult hasProgramPitchNames(std::int32_t list_id, std::int32_t program_index) = 0;
  virtual tresult getProgramPitchName(std::int32_t list_id, std::int32_t program_index, std::int16_t midi_pitch,
                                      TChar* name) = 0;
  virtual std::int32_t getSelectedUnit() = 0;
  virtual tresult selectUnit(std::int32_t unit_id) = 0;
  virtual tresult getUnitByBus(std::int32_t type, std::int32_t dir, std::int32_t bus_index, std::int32_t channel,
                               std::int32_t& unit_id) = 0;
  virtual tresult setUnitProgramData(std::int32_t list_or_unit_id, std::int32_t program_index, IBStream* data) = 0;
};

// Three String128 fields after the 4-byte id end at 772, and step_count brings that to 776, a
// multiple of 8, so the double needs no padding.
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, short_title) == 260);
static_assert(offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, step_count) == 772);
static_assert(offsetof(ParameterInfo, default_normalized_value) == 776);
static_assert(offsetof(ParameterInfo, unit_id) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, program_list_id) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, program_count) == 260);

}  // namespace vst3host::abi
