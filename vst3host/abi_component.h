/*
 * Describes the records and virtual function tables through which a host drives a plug-in's audio
 * side. The host configures buses and IAudioProcessor while the component is inactive, then calls
 * setActive, setProcessing and process, and stops in reverse order. One ProcessData carries a
 * block: its pointers lead to buffers, parameter queues, event lists and the transport state.
 * Field order, method order and integer widths are a contract with compiled plug-ins, so none may
 * be rearranged.
 */
#pragma once
// VST 3 audio side: the component, its buses, the audio processor and what one process call carries
// (parameter changes, events, buffers, the process context).

#include "vst3host/abi_factory.h"

namespace vst3host::abi {

using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;

// These enums are unscoped with a fixed underlying type, so their values pass straight into
// int32_t parameters and fields. The enumerators share one namespace with the other abi headers,
// so a new name must be unique there.
enum MediaTypes : std::int32_t { kAudio = 0, kEvent = 1 };
enum BusDirections : std::int32_t { kInput = 0, kOutput = 1 };
enum BusTypes : std::int32_t { kMain = 0, kAux = 1 };
enum BusFlags : std::uint32_t { kDefaultActive = 1u << 0, kIsControlVoltage = 1u << 1 };
enum IoModes : std::int32_t { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
  std::int32_t media_type;
  std::int32_t direction;
  std::int32_t channel_count;
  String128 name;
  std::int32_t bus_type;
  std::uint32_t flags;
};

struct RoutingInfo {
  std::int32_t media_type;
  std::int32_t bus_index;
  std::int32_t channel;
};

// Its methods follow FUnknown's three and IPluginBase's two, so getControllerClassId is table slot
// 5, counting from 0. Inserting a method would shift the later slots and send calls to the wrong
// function.
class IComponent : public IPluginBase {
 public:
  // Hides the iid inherited from IPluginBase, so naming a type picks that type's own id. The first
  // word is stored as E8 31 FF 31, on Windows as 31 FF 31 E8.
  static constexpr Uid iid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
  // class_id receives 16 raw bytes, not a terminated string, so the caller must provide room for
  // all 16.
  virtual tresult getControllerClassId(char* class_id) = 0;
  virtual tresult setIoMode(std::int32_t mode) = 0;
  virtual std::int32_t getBusCount(std::int32_t type, std::int32_t dir) = 0;
  virtual tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
  virtual tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

// Out parameters that the interface passes by reference are pointers in the three host-made lists below (the
// same in the binary interface): the host checks them for null.

// One point list of one parameter inside a block.
class IParamValueQueue : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
  virtual ParamID getParameterId() = 0;
  virtual std::int32_t getPointCount() = 0;
  // Indexes run from 0 to getPointCount() - 1. sample_offset counts from the start of the block,
  // and value is normalized to 0 through 1.
  virtual tresult getPoint(std::int32_t index, std::int32_t* sample_offset, ParamValue* value) = 0;
  virtual tresult addPoint(std::int32_t sample_offset, ParamValue value, std::int32_t* index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
  virtual std::int32_t getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(std::int32_t index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID* id, std::int32_t* index) = 0;
};

// The type decides which union member of Event may be read. Values 4, 6, 7 and 65535 have no
// member here, so for them just the fields before the union can be used.
enum EventTypes : std::uint16_t {
  kNoteOnEvent = 0,
  kNoteOffEvent = 1,
  kDataEvent = 2,
  kPolyPressureEvent = 3,
  kNoteExpressionValueEvent = 4,
  kNoteExpressionTextEvent = 5,
  kChordEvent = 6,
  kScaleEvent = 7,
  kLegacyMIDICCOutEvent = 65535,
};
enum EventFlags : std::uint16_t { kIsLive = 1u << 0 };

struct NoteOnEvent {
  std::int16_t channel;
  std::int16_t pitch;
  float tuning;
  float velocity;
  std::int32_t length;
  std::int32_t note_id;
};

// The order differs from NoteOnEvent: here velocity is at offset 4 and tuning at 12, while a
// note-on has tuning at 4 and velocity at 8. Reading one as the other mixes them up silently.
struct NoteOffEvent {
  std::int16_t channel;
  std::int16_t pitch;
  float velocity;
  std::int32_t note_id;
  float tuning;
};

struct PolyPressureEvent {
  std::int16_t channel;
  std::int16_t pitch;
  float pressure;
  std::int32_t note_id;
};

struct DataEvent {
  std::uint32_t size;
  std::uint32_t type;
  // Copying an Event copies this pointer, not the bytes, so code that keeps the event past the
  // call must copy size bytes too.
  const std::uint8_t* bytes;
};

// The largest member of the event union: a text with a note expression type.
struct NoteExpressionTextEvent {
  std::uint32_t type_id;
  std::int32_t note_id;
  std::uint32_t text_len;
  const TChar* text;
};

struct Event {
  std::int32_t bus_index;
  std::int32_t sample_offset;
  double ppq_position;
  std::uint16_t flags;
  std::uint16_t type;
  // The pointers inside align the union to 8, so it starts at 24, after 4 bytes of padding behind
  // type. Its largest member takes 24 bytes, which makes the event 48.
  union {
    NoteOnEvent note_on;
    NoteOffEvent note_off;
    PolyPressureEvent poly_pressure;
    DataEvent data;
    NoteExpressionTextEvent note_expression_text;
  };
};

class IEventList : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
  virtual std::int32_t getEventCount() = 0;
  virtual tresult getEvent(std::int32_t index, Event* e) = 0;
  virtual tresult addEvent(Event* e) = 0;
};

enum ProcessModes : std::int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : std::int32_t { kSample32 = 0, kSample64 = 1 };
// One bit stands for one speaker, so the number of set bits is the channel count: 3 is binary 11,
// two channels.
inline constexpr SpeakerArrangement kSpeakerStereo = 3;

struct ProcessSetup {
  std::int32_t process_mode;
  std::int32_t symbolic_sample_size;
  std::int32_t max_samples_per_block;
  double sample_rate;
};

struct AudioBusBuffers {
  std::int32_t num_channels;
  // Bit n marks channel n as silent; 0 claims silence for no channel.
  std::uint64_t silence_flags;
  // Both pointers share the same storage; the symbolic_sample_size of the process call decides
  // which one may be used.
  union {
    float** channel_buffers32;
    double** channel_buffers64;
  };
};

struct Chord {
  std::uint8_t key_note;
  std::uint8_t root_note;
  std::int16_t chord_mask;
};

struct FrameRate {
  std::uint32_t frames_per_second;
  std::uint32_t flags;
};

// The bits from 8 up tell which ProcessContext fields hold values, so a field whose bit is clear
// must not be relied on: tempo needs bit 10, chord bit 18. The three lower bits are transport
// states.
enum ProcessContextStates : std::uint32_t {
  kPlaying = 1u << 1,
  kCycleActive = 1u << 2,
  kRecording = 1u << 3,
  kSystemTimeValid = 1u << 8,
  kProjectTimeMusicValid = 1u << 9,
  kTempoValid = 1u << 10,
  kBarPositionValid = 1u << 11,
  kCycleValid = 1u << 12,
  kTimeSigValid = 1u << 13,
  kSmpteValid = 1u << 14,
  kClockValid = 1u << 15,
  kContTimeValid = 1u << 17,
  kChordValid = 1u << 18,
};

struct ProcessContext {
  std::uint32_t state;
  double sample_rate;
  std::int64_t project_time_samples;
  std::int64_t system_time;
  std::int64_t continous_time_samples;
  double project_time_music;
  double bar_position_music;
  double cycle_start_music;
  double cycle_end_music;
  double tempo;
  std::int32_t time_sig_numerator;
  std::int32_t time_sig_denominator;
  Chord chord;
  std::int32_t smpte_offset_subframes;
  FrameRate frame_rate;
  std::int32_t samples_to_next_clock;
};

struct ProcessData {
  std::int32_t process_mode;
  std::int32_t symbolic_sample_size;
  std::int32_t num_samples;
  std::int32_t num_inputs;
  std::int32_t num_outputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* input_parameter_changes;
  IParameterChanges* output_parameter_changes;
  IEventList* input_events;
  IEventList* output_events;
  ProcessContext* process_context;
};

class IAudioProcessor : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t num_ins, SpeakerArrangement* outputs,
                                     std::int32_t num_outs) = 0;
  virtual tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(std::int32_t symbolic_sample_size) = 0;
  virtual std::uint32_t getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual std::uint32_t getTailSamples() = 0;
};

// This is the largest uint32_t, so test for it before doing arithmetic on a tail: adding 1 wraps
// to 0.
inline constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFFu;

// These layouts need 8-byte pointers and 8-byte alignment of double and int64_t. A target without
// them stops compiling here instead of misreading plug-in memory.
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, name) == 12 && offsetof(BusInfo, bus_type) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16 && sizeof(PolyPressureEvent) == 12);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, ppq_position) == 8 && offsetof(Event, flags) == 16 && offsetof(Event, type) == 18);
static_assert(offsetof(Event, note_on) == 24);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sample_rate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silence_flags) == 8 && offsetof(AudioBusBuffers, channel_buffers32) == 16);
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sample_rate) == 8 && offsetof(ProcessContext, project_time_samples) == 16);
static_assert(offsetof(ProcessContext, continous_time_samples) == 32);
static_assert(offsetof(ProcessContext, project_time_music) == 40 && offsetof(ProcessContext, bar_position_music) == 48);
static_assert(offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, time_sig_numerator) == 80);
static_assert(offsetof(ProcessContext, chord) == 88 && offsetof(ProcessContext, frame_rate) == 96);
static_assert(offsetof(ProcessContext, samples_to_next_clock) == 104);
// Five 4-byte fields end at 20 and padding brings inputs to 24; seven 8-byte pointers then end at
// 80.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, input_parameter_changes) == 40);
static_assert(offsetof(ProcessData, input_events) == 56 && offsetof(ProcessData, process_context) == 72);

}  // namespace vst3host::abi
