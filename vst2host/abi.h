/*
 * Lays out the data and function types through which a host and a plug-in call each other directly
 * in memory. The entry function takes a HostCallback and returns an AEffect; from then on the host
 * calls through the pointers in that struct, and the plug-in calls back through the HostCallback.
 * Both directions share one call shape, in which the opcode decides what index, value, ptr and opt
 * mean. Since the other side is compiled separately, field order, widths and constant values are
 * the contract, and the assertions at the end stop the build when a checked size or offset moves.
 */
#pragma once
// The VST 2.4 binary interface as seen from both sides: entry point, AEffect, opcodes, events, time information
// and pin properties. Written from the interface's published behaviour; layouts are checked below for 64-bit and
// 32-bit x86 builds.

#include <cstddef>
#include <cstdint>

namespace vst2host::abi {

// Declared ahead because the function types below take an AEffect pointer while AEffect itself
// holds members of those types.
struct AEffect;

using DispatcherProc = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt);
using HostCallback = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                       std::intptr_t value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, std::int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);

// The plug-in's exported entry ("VSTPluginMain", older plug-ins "main").
using EntryProc = AEffect* (*)(HostCallback host);

// The characters run from the high byte down: 0x56 'V', 0x73 's', 0x74 't', 0x50 'P'. In
// little-endian memory the bytes therefore lie reversed, as "PtsV", so compare it as a number and
// not as text.
inline constexpr std::int32_t kEffectMagic = 0x56737450;  // "VstP"

// Pointers and intptr_t fields change width with the build, the other fields do not. In a 64-bit
// build four bytes of padding follow magic, which puts dispatcher at 8; in a 32-bit build it
// follows directly at 4.
struct AEffect {
  std::int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // accumulating process, long deprecated
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  std::int32_t numPrograms;
  std::int32_t numParams;
  std::int32_t numInputs;
  std::int32_t numOutputs;
  std::int32_t flags;
  // Pointer-sized, so a host can keep the address of its own object here and find it again from
  // the AEffect passed to its callback.
  std::intptr_t resvd1;  // reserved for the host
  std::intptr_t resvd2;  // reserved for the host
  std::int32_t initialDelay;
  std::int32_t realQualities;
  std::int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  std::int32_t uniqueID;
  std::int32_t version;
  // Overwrites the output buffers, where process adds to what they already hold.
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  // Fills the struct to its fixed size: 136 + 56 = 192 bytes in a 64-bit build, 88 + 56 = 144 in a
  // 32-bit one. A field added before it must be taken out of this array.
  char future[56];
};

// AEffect::flags
inline constexpr std::int32_t effFlagsHasEditor = 1 << 0;
// Separate bits, to be combined with | and tested with &: a synth that offers processReplacing has
// at least 0x100 | 0x10 = 0x110.
inline constexpr std::int32_t effFlagsCanReplacing = 1 << 4;
inline constexpr std::int32_t effFlagsProgramChunks = 1 << 5;
inline constexpr std::int32_t effFlagsIsSynth = 1 << 8;
inline constexpr std::int32_t effFlagsNoSoundInStop = 1 << 9;
inline constexpr std::int32_t effFlagsCanDoubleReplacing = 1 << 12;

// Host to plug-in (dispatcher opcodes).
enum EffectOpcode : std::int32_t {
  // Each value is written out because the numbering has gaps, such as 8 to 10 and 16 to 19; a name
  // added without a value would silently take the next number.
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  // Here ptr is the address of an ERect pointer, which the plug-in sets to a rectangle of its own;
  // the caller does not pass an ERect to be filled.
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effGetVstVersion = 58,
  effStartProcess = 71,
  effStopProcess = 72,
};

// Plug-in to host (host callback opcodes).
enum HostOpcode : std::int32_t {
  // A number space of its own: 1 means audioMasterVersion in this direction but effClose in the
  // other, so the two enums must not be mixed.
  audioMasterAutomate = 0,
  // Plug-ins commonly ask this from inside their entry function, before any AEffect has been
  // returned, so the effect argument can be null.
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  // The answer is a VstTimeInfo address carried in the callback's intptr_t result, one reason that
  // result is pointer-sized.
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetAutomationState = 24,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// These travel as plain return values: the process levels answer
// audioMasterGetCurrentProcessLevel, the language audioMasterGetLanguage, and the categories
// effGetPlugCategory.
inline constexpr std::int32_t kVstProcessLevelUser = 1;
inline constexpr std::int32_t kVstProcessLevelRealtime = 2;
inline constexpr std::int32_t kVstLangEnglish = 1;
inline constexpr std::int32_t kPlugCategEffect = 1;
inline constexpr std::int32_t kPlugCategSynth = 2;

// Events.
inline constexpr std::int32_t kVstMidiType = 1;
inline constexpr std::int32_t kVstMidiEventIsRealtime = 1;

// The general form of an event. Its first four fields match those of VstMidiEvent, so a reader can
// check type through this struct before treating the bytes as a MIDI event.
struct VstEvent {
  std::int32_t type;
  std::int32_t byteSize;
  std::int32_t deltaFrames;
  std::int32_t flags;
  char data[16];
};

// Same 32 bytes as VstEvent: after the 16 shared ones, two 4-byte integers, four MIDI bytes and
// four single bytes fill the place of data[16].
struct VstMidiEvent {
  std::int32_t type;
  std::int32_t byteSize;
  std::int32_t deltaFrames;
  std::int32_t flags;
  std::int32_t noteLength;
  std::int32_t noteOffset;
  // Plain char is signed on common x86 compilers, so a note-on status 0x90 reads back as -112;
  // convert to an unsigned byte before comparing or masking.
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

// The event list of effProcessEvents: a count and as many pointers as it holds (the interface declares two and
// lets the list run on; Capacity gives the room actually allocated).
template <std::size_t Capacity>
struct VstEventList {
  // Must not exceed Capacity. The fields before the array do not depend on Capacity, so a longer
  // list begins exactly like a VstEvents.
  std::int32_t numEvents;
  std::intptr_t reserved;
  // Holds addresses, not copies, so the events must stay alive for as long as the list is in use.
  VstEvent* events[Capacity];
};
using VstEvents = VstEventList<2>;

// Time information (audioMasterGetTime).
struct VstTimeInfo {
  // The eight doubles come first and fill 64 bytes, then six 4-byte integers bring the size to 88.
  // With no pointers and no padding, the layout is the same in both builds.
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  std::int32_t timeSigNumerator;
  std::int32_t timeSigDenominator;
  std::int32_t smpteOffset;
  std::int32_t smpteFrameRate;
  std::int32_t samplesToNextClock;
  std::int32_t flags;
};

// Bits of VstTimeInfo::flags. The Valid bits say which fields may be read: playing with a known
// tempo is 2 | 1024 = 1026, and ppqPos then means nothing.
inline constexpr std::int32_t kVstTransportChanged = 1;
inline constexpr std::int32_t kVstTransportPlaying = 1 << 1;
inline constexpr std::int32_t kVstNanosValid = 1 << 8;
inline constexpr std::int32_t kVstPpqPosValid = 1 << 9;
inline constexpr std::int32_t kVstTempoValid = 1 << 10;
inline constexpr std::int32_t kVstBarsValid = 1 << 11;
inline constexpr std::int32_t kVstCyclePosValid = 1 << 12;
inline constexpr std::int32_t kVstTimeSigValid = 1 << 13;

// Pin properties (effGetInputProperties / effGetOutputProperties).
inline constexpr std::size_t kVstMaxLabelLen = 64;
inline constexpr std::size_t kVstMaxShortLabelLen = 8;

// 64 + 4 + 4 + 8 + 48 = 128 bytes. The label arrays have room for 63 and 7 characters beside a
// terminating zero.
struct VstPinProperties {
  char label[kVstMaxLabelLen];
  std::int32_t flags;
  std::int32_t arrangementType;
  char shortLabel[kVstMaxShortLabelLen];
  char future[48];
};

inline constexpr std::int32_t kVstPinIsActive = 1 << 0;
inline constexpr std::int32_t kVstPinIsStereo = 1 << 1;
inline constexpr std::int32_t kVstPinUseSpeaker = 1 << 2;

// Editor rectangle (effEditGetRect).
struct ERect {
  // Vertical comes before horizontal, so a positional initializer reads top, left, bottom, right;
  // the width is right - left.
  std::int16_t top;
  std::int16_t left;
  std::int16_t bottom;
  std::int16_t right;
};

// Layout checks. The pointer-sized fields move; everything else is fixed.
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(ERect) == 8);

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
// flags ends at 60, and the 8-byte alignment of resvd1 moves it on to 64.
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
#elif UINTPTR_MAX == 0xFFFFFFFFu
// Here each of the 22 fields before future takes 4 bytes, so nothing is padded and future starts
// at 22 * 4 = 88.
static_assert(sizeof(AEffect) == 144);
static_assert(offsetof(AEffect, dispatcher) == 4);
static_assert(offsetof(AEffect, setParameter) == 12);
static_assert(offsetof(AEffect, getParameter) == 16);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, resvd1) == 40);
static_assert(offsetof(AEffect, resvd2) == 44);
static_assert(offsetof(AEffect, initialDelay) == 48);
static_assert(offsetof(AEffect, ioRatio) == 60);
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, processDoubleReplacing) == 84);
static_assert(offsetof(AEffect, future) == 88);
static_assert(offsetof(VstEvents, reserved) == 4);
static_assert(offsetof(VstEvents, events) == 8);
#else
#error "unsupported pointer size"
#endif

}  // namespace vst2host::abi
