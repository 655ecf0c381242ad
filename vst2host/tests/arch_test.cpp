/*
 * Checks how the machine kind is read from PE and ELF headers, first from bytes in memory and then
 * from files on disk. Two builders make images that hold little more than the header fields the
 * reader looks at, so a case can break one field at a time. Refusals are mostly compared by their
 * exact error text. The file tests write into a fresh temporary directory and remove it at their
 * end.
 */
#include "vst2host/arch.h"

#include <fstream>

#include <gtest/gtest.h>

#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A PE image of `size` bytes whose header sits at `header` with the given machine.
Bytes pe_image(std::size_t size, std::uint32_t header, std::uint16_t machine, bool signature = true) {
  Bytes b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // The header offset is stored little-endian at 0x3C. The bound on size lets shorter images be
  // built: in 63 bytes only three of the four offset bytes fit.
  for (std::size_t i = 0; i < 4 && 0x3C + i < size; ++i) b[0x3C + i] = static_cast<std::uint8_t>(header >> (8 * i));
  // Signature and machine need 6 bytes from the header on; where they do not fit they are left out
  // without a word.
  if (signature && header + 6 <= size) {
    b[header] = 'P';
    b[header + 1] = 'E';
    b[header + 4] = machine & 0xFF;
    b[header + 5] = machine >> 8;
  }
  return b;
}

Bytes elf_image(std::uint16_t machine, bool big_endian = false, std::size_t size = 64) {
  Bytes b(size, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = 2;
  // Byte 5 of an ELF file gives its byte order, 1 for little-endian and 2 for big-endian.
  b[5] = big_endian ? 2 : 1;
  // The machine takes bytes 18 and 19, low byte first unless big-endian: 62 becomes 62, 0 or 0,
  // 62.
  if (size >= 20) {
    b[big_endian ? 19 : 18] = machine & 0xFF;
    b[big_endian ? 18 : 19] = machine >> 8;
  }
  return b;
}

// An empty arch means the image must be refused with exactly the text in error.
struct PeCase {
  const char* what;
  Bytes bytes;
  std::optional<Arch> arch;
  const char* error;
};

TEST(PeMachine, ClassifiesHeadersAndRefusesBrokenOnes) {
  Bytes no_mz = pe_image(128, 64, 0x8664);
  no_mz[0] = 'Z';
  // The sizes sit on the edges: a header at 64 needs 70 bytes and gets just that, one at 123 would
  // need 129 and has 128.
  const PeCase cases[] = {
      {"x64", pe_image(128, 64, 0x8664), Arch::x64(), ""},
      {"x86", pe_image(128, 64, 0x014C), Arch::x86(), ""},
      {"arm64", pe_image(128, 64, 0xAA64), Arch::arm64(), ""},
      {"other", pe_image(128, 64, 0x01C4), Arch::other(0x01C4), ""},
      {"header exactly at the end", pe_image(70, 64, 0x8664), Arch::x64(), ""},
      {"63 bytes", pe_image(63, 32, 0x8664), std::nullopt, "не исполняемый файл Windows"},
      {"no MZ", no_mz, std::nullopt, "не исполняемый файл Windows"},
      {"header 5 bytes before the end", pe_image(128, 123, 0x8664, false), std::nullopt,
       "повреждённый PE-заголовок"},
      {"header offset far beyond", pe_image(128, 0xFFFFFFF0u, 0x8664, false), std::nullopt,
       "повреждённый PE-заголовок"},
      {"no signature", pe_image(128, 64, 0x8664, false), std::nullopt, "нет PE-заголовка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto arch = pe_machine(c.bytes);
    if (c.arch) {
      ASSERT_TRUE(arch.ok()) << arch.error().chain();
      EXPECT_EQ(*arch, *c.arch);
    } else {
      ASSERT_FALSE(arch.ok());
      EXPECT_EQ(arch.error().chain(), c.error);
    }
  }
}

// Byte 4 stays 2 in all these images, even for machine 3, so the answer comes from the machine
// field alone.
TEST(ElfMachine, ReadsTheMachineInEitherByteOrder) {
  EXPECT_EQ(*elf_machine(elf_image(62)), Arch::x64());
  EXPECT_EQ(*elf_machine(elf_image(3)), Arch::x86());
  EXPECT_EQ(*elf_machine(elf_image(183)), Arch::arm64());
  EXPECT_EQ(*elf_machine(elf_image(62, true)), Arch::x64());
  EXPECT_EQ(*elf_machine(elf_image(40)), Arch::other(40));
  // 19 bytes end before the second byte of the machine.
  EXPECT_FALSE(elf_machine(elf_image(62, false, 19)).ok());
  Bytes bad_order = elf_image(62);
  // 7 is neither byte order, so the machine cannot be read.
  bad_order[5] = 7;
  EXPECT_FALSE(elf_machine(bad_order).ok());
}

TEST(PeArch, ReadsFilesOfBothKinds) {
  const auto dir = kelvane::testing::fresh_temp_dir("vst2-arch");
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // its path is returned.
  const auto write = [&](const char* name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return dir / name;
  };
  EXPECT_EQ(*pe_arch(write("win.dll", pe_image(256, 128, 0x014C))), Arch::x86());
  EXPECT_EQ(*pe_arch(write("lib32.so", elf_image(3))), Arch::x86());
  EXPECT_EQ(*pe_arch(testing::test_plugin("test-synth")), native_arch());
  // A file of neither kind gets the Windows message, whatever its extension.
  EXPECT_EQ(pe_arch(write("notes.so", {'h', 'e', 'l', 'l', 'o'})).error().chain(), "не исполняемый файл Windows");

  const auto missing = dir / "missing.so";
  const auto error = pe_arch(missing);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().message(), "не удалось прочитать " + missing.string());
  // Two messages: the one naming the path and the cause beneath it.
  EXPECT_EQ(error.error().messages().size(), 2u);
  std::filesystem::remove_all(dir);
}

// Files are read only where the headers are: these sparse files stretch to gigabytes.
TEST(PeArch, ReadsOnlyTheHeadersOfLargeFiles) {
  struct Case {
    const char* what;
    std::uint64_t header;
    std::uint64_t size;
    bool signature;
    std::optional<Arch> arch;
    const char* error;
  };
  const Case cases[] = {
      {"header near 4 GiB", 0xFFFFFFF0u, 0xFFFFFFF6u, true, Arch::x64(), ""},
      {"file ends inside the header", 0xFFFFFFF0u, 0xFFFFFFF5u, true, std::nullopt, "повреждённый PE-заголовок"},
      {"header beyond the end", 0xFFFFFFF0u, 0x40000000u, false, std::nullopt, "повреждённый PE-заголовок"},
      {"no signature at 1 GiB", 0x40000000u, 0x80000000u, false, std::nullopt, "нет PE-заголовка"},
  };
  const auto dir = kelvane::testing::fresh_temp_dir("vst2-arch-large");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "large.dll";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      // The offset lies far past these 64 bytes, so pe_image writes no signature; the case decides
      // below whether one follows.
      const Bytes head = pe_image(64, static_cast<std::uint32_t>(c.header), 0x8664);
      out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
      if (c.signature) {
        const char signature[] = {'P', 'E', 0, 0, 0x64, char(0x86)};
        // Seeking past the end leaves a hole, so the file takes little disk space.
        out.seekp(std::streamoff(c.header));
        out.write(signature, sizeof signature);
      }
    }
    // Sets the exact end once the stream is closed: 0xFFFFFFF6 is the header offset plus 6, and
    // 0xFFFFFFF5 cuts off the last machine byte.
    std::filesystem::resize_file(path, c.size);
    const auto arch = pe_arch(path);
    if (c.arch) {
      ASSERT_TRUE(arch.ok()) << arch.error().chain();
      EXPECT_EQ(*arch, *c.arch);
    } else {
      ASSERT_FALSE(arch.ok());
      EXPECT_EQ(arch.error().chain(), c.error);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ArchWord, SpellsEveryKind) {
  EXPECT_EQ(arch_word(Arch::x64()), "64-бит");
  EXPECT_EQ(arch_word(Arch::x86()), "32-бит");
  EXPECT_EQ(arch_word(Arch::arm64()), "ARM64");
  EXPECT_EQ(arch_word(Arch::other(7)), "?");
}

}  // namespace
}  // namespace vst2host::plugin
