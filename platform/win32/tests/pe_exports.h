#pragma once
// The names a Windows DLL exports, read from its file: what GetProcAddress finds by name.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::testing {

// Empty when the file is no PE image or exports nothing.
inline std::vector<std::string> export_names(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return at + 2 <= bytes.size() ? std::uint32_t(bytes[at] | bytes[at + 1] << 8) : 0;
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | u16(at + 2) << 16; };
  const std::size_t coff = u32(0x3C) + 4;  // after "PE\0\0"
  const std::size_t optional = coff + 20;
  const std::size_t directories = optional + (u16(optional) == 0x20B ? 112 : 96);  // PE32+ or PE32
  const std::size_t sections = optional + u16(coff + 16);
  // A relative virtual address as an offset in the file; 0 outside every section.
  const auto offset_of = [&](std::uint32_t rva) -> std::size_t {
    for (std::size_t i = 0; i < u16(coff + 2); ++i) {
      const std::size_t section = sections + 40 * i;
      const std::uint32_t start = u32(section + 12), size = std::max(u32(section + 8), u32(section + 16));
      if (rva >= start && rva - start < size) return rva - start + u32(section + 20);
    }
    return 0;
  };
  std::vector<std::string> names;
  const std::uint32_t exports_rva = u32(directories);
  if (exports_rva == 0) return names;
  const std::size_t exports = offset_of(exports_rva);
  const std::size_t table = offset_of(u32(exports + 32));
  for (std::uint32_t i = 0; i < u32(exports + 24) && table != 0; ++i) {
    std::size_t at = offset_of(u32(table + 4 * i));
    std::string name;
    while (at != 0 && at < bytes.size() && bytes[at] != 0) name.push_back(char(bytes[at++]));
    names.push_back(name);
  }
  return names;
}

}  // namespace platform::testing
