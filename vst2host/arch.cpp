/*
 * Finds out which processor a plug-in binary was built for. pe_arch reads the first 64 bytes of a
 * file and either answers from them as ELF or follows the offset they hold to the PE header with a
 * second small read; pe_machine takes the same PE steps over bytes already in memory. Damaged or
 * foreign files come back as errors, while an unknown machine is a success of kind Other that
 * keeps the raw value.
 */
#include "vst2host/arch.h"

#include <vector>

#include "platform/files.h"

namespace vst2host::plugin {

namespace {

// Does no bounds check, so callers test the size first. Bytes 64 86 give 0x8664 in little-endian
// order; 00 3E give 62 in big-endian order.
std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at, bool big_endian = false) {
  return big_endian ? static_cast<std::uint16_t>(b[at] << 8 | b[at + 1])
                    : static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Each byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or more
// shifted by 24 would reach the sign bit.
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Just enough for the 4-byte PE offset at 0x3C (60 + 4 = 64), and more than the 20 bytes
// elf_machine needs.
constexpr std::size_t kDosHeader = 64;
constexpr std::size_t kSignature = 6;  // "PE\0\0" and the machine

// Up to `count` bytes at `offset`; fewer where the file ends.
common::Result<std::vector<std::uint8_t>> read_at(const std::filesystem::path& path, std::uint64_t offset,
                                                  std::size_t count) {
  return KV_TRY_CTX(platform::read_file_part(path, offset, count), fmt::format("не удалось прочитать {}", path.string()));
}

// The signature and machine at the PE header offset.
common::Result<Arch> machine_at_header(std::span<const std::uint8_t> header) {
  // Also catches a PE offset near or past the end of the file, where the read came back short.
  if (header.size() < kSignature) return common::Error("повреждённый PE-заголовок");
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
    return common::Error("нет PE-заголовка");
  switch (const std::uint16_t machine = read_u16(header, 4)) {
    case 0x8664: return Arch::x64();
    case 0x014C: return Arch::x86();
    case 0xAA64: return Arch::arm64();
    default: return Arch::other(machine);
  }
}

bool has_dos_header(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kDosHeader && bytes[0] == 'M' && bytes[1] == 'Z';
}

}  // namespace

Arch native_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return Arch::x64();
#elif defined(__i386__) || defined(_M_IX86)
  return Arch::x86();
#elif defined(__aarch64__) || defined(_M_ARM64)
  return Arch::arm64();
#else
#error "unsupported machine"
#endif
}

std::string arch_word(Arch arch) {
  switch (arch.kind) {
    case Arch::X64: return "64-бит";
    case Arch::X86: return "32-бит";
    case Arch::Arm64: return "ARM64";
    // No default label, so a compiler can warn when a new kind is not handled here.
    case Arch::Other: break;
  }
  return "?";
}

common::Result<Arch> pe_machine(std::span<const std::uint8_t> bytes) {
  if (!has_dos_header(bytes)) return common::Error("не исполняемый файл Windows");
  // Held in 64 bits so that adding kSignature cannot wrap, even for an offset of 0xFFFFFFFF.
  const std::uint64_t header = read_u32(bytes, 0x3C);
  if (header + kSignature > bytes.size()) return common::Error("повреждённый PE-заголовок");
  return machine_at_header(bytes.subspan(header, kSignature));
}

bool is_elf(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

common::Result<Arch> elf_machine(std::span<const std::uint8_t> bytes) {
  // Byte 5 gives the byte order, 1 for little-endian and 2 for big-endian; the machine value at 18
  // has to be read in that order.
  constexpr std::size_t kData = 5, kMachine = 18;
  if (!is_elf(bytes) || bytes.size() < kMachine + 2 || (bytes[kData] != 1 && bytes[kData] != 2))
    return common::Error("повреждённый ELF-заголовок");
  switch (const std::uint16_t machine = read_u16(bytes, kMachine, bytes[kData] == 2)) {
    case 62: return Arch::x64();
    case 3: return Arch::x86();
    case 183: return Arch::arm64();
    default: return Arch::other(machine);
  }
}

// Only the headers are read: a plug-in file may be very large, or not a regular file at all.
common::Result<Arch> pe_arch(const std::filesystem::path& path) {
  const auto head = KV_TRY(read_at(path, 0, kDosHeader));
  if (is_elf(head)) return elf_machine(head);
  // Called for its error alone: without a DOS header pe_machine stops at its first check. Empty
  // and very short files end here too.
  if (!has_dos_header(head)) return pe_machine(head);
  return machine_at_header(KV_TRY(read_at(path, read_u32(head, 0x3C), kSignature)));
}

}  // namespace vst2host::plugin
