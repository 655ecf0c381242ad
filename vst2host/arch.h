#pragma once
// The machine kind of a plug-in file: from the PE header of a Windows DLL, or the ELF header of a shared object.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/result.h"

namespace vst2host::plugin {

struct Arch {
  enum Kind { X64, X86, Arm64, Other };
  Kind kind = Other;
  std::uint16_t raw = 0;  // the header's machine value (meaningful for Other)

  static Arch x64() { return {X64, 0}; }
  static Arch x86() { return {X86, 0}; }
  static Arch arm64() { return {Arm64, 0}; }
  static Arch other(std::uint16_t raw) { return {Other, raw}; }
  bool operator==(const Arch&) const = default;
};

// How messages name a plug-in file of this system.
#ifdef _WIN32
inline constexpr const char* kPluginFileWord = "DLL";
#else
inline constexpr const char* kPluginFileWord = ".so";
#endif

// The one kind this build loads in process.
Arch native_arch();

// "64-бит", "32-бит", "ARM64" or "?".
std::string arch_word(Arch arch);

// Machine of a PE image held in memory.
common::Result<Arch> pe_machine(std::span<const std::uint8_t> bytes);

// Machine of an ELF image held in memory (e_machine 62, 3, 183).
common::Result<Arch> elf_machine(std::span<const std::uint8_t> bytes);

// Whether the bytes start with the ELF signature.
bool is_elf(std::span<const std::uint8_t> bytes);

// Reads the whole file and returns its machine kind: ELF files by their ELF header, everything else as PE.
common::Result<Arch> pe_arch(const std::filesystem::path& path);

}  // namespace vst2host::plugin
