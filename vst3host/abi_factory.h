/*
 * Describes how a host gets from a loaded library to its objects. It calls the module's entry
 * function, then the exported factory getter, reads class records by index and passes a chosen cid
 * to createInstance. Such an object is initialized before use and terminated before its last
 * release. The module's exit function comes last, after everything obtained from the module has
 * been released.
 */
#pragma once
// VST 3 module entry: the class factory (versions 1-3), its records, IPluginBase and IBStream.

#include "vst3host/abi_base.h"

namespace vst3host::abi {

// A byte stream, for states.
class IBStream : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
  enum SeekMode : std::int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  // A short count is how the end of the stream shows, so callers must look at num_bytes_read and
  // not at the result alone.
  virtual tresult read(void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_read) = 0;
  virtual tresult write(void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_written) = 0;
  virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
  virtual tresult tell(std::int64_t* pos) = 0;
};

class IPluginBase : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

struct PFactoryInfo {
  char vendor[64];
  char url[256];
  char email[128];
  std::int32_t flags;
};

struct PClassInfo {
  TUID cid;
  std::int32_t cardinality;
  char category[32];
  char name[64];
};

struct PClassInfo2 {
  TUID cid;
  std::int32_t cardinality;
  char category[32];
  char name[64];
  std::uint32_t class_flags;
  char sub_categories[128];
  char vendor[64];
  char version[64];
  char sdk_version[64];
};

// Not every text is wide: category and sub_categories stay char. name takes 128 bytes instead of
// PClassInfo2's 64, which moves class_flags from 116 to 180.
struct PClassInfoW {
  TUID cid;
  std::int32_t cardinality;
  char category[32];
  TChar name[64];
  std::uint32_t class_flags;
  char sub_categories[128];
  TChar vendor[64];
  TChar version[64];
  TChar sdk_version[64];
};

inline constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr const char* kAudioModuleClass = "Audio Module Class";
inline constexpr const char* kComponentControllerClass = "Component Controller Class";

class IPluginFactory : public FUnknown {
 public:
  static constexpr Uid iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual std::int32_t countClasses() = 0;
  virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
  // cid and iid are typed as strings but hold 16 raw bytes that may include zeros, so they must
  // not be measured or copied as C strings. On success obj holds a reference that the caller must
  // release.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Appends to the first version's table, so a factory must be queried for this id before
// getClassInfo2 is called: an older factory has no such slot.
class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr Uid iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
  virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr Uid iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
  virtual tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

// The module's exports: on Windows InitDll and ExitDll without arguments, on Linux ModuleEntry with the library's
// handle and ModuleExit.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleExitProc = bool (*)();
// Looked up by name in the loaded library, so the spelling is part of the interface.
inline constexpr const char* kGetFactoryName = "GetPluginFactory";
#ifdef _WIN32
using ModuleEntryProc = bool (*)();
inline constexpr const char* kModuleEntryName = "InitDll";
inline constexpr const char* kModuleExitName = "ExitDll";
#else
using ModuleEntryProc = bool (*)(void* library_handle);
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
#endif

// The arrays' sizes are multiples of 4, so the records need no padding: 64 + 256 + 128 puts flags
// at 448.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, class_flags) == 116 && offsetof(PClassInfo2, sub_categories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, sdk_version) == 376);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, class_flags) == 180);
static_assert(offsetof(PClassInfoW, sub_categories) == 184 && offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdk_version) == 568);

}  // namespace vst3host::abi
