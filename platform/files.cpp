/*
 * Reads regular files piece by piece until a read returns zero bytes, without asking for the size
 * first. A missing file is an empty optional for a whole read but an error for a partial one.
 */
#include "platform/files.h"

#include <fmt/format.h>

#include "platform/regular_file.h"

namespace platform {

common::Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                                     std::optional<std::uint32_t> limit_mb) {
  auto file = KV_TRY(RegularFile::open(path));
  if (!file) return std::optional<std::string>();
  // Widened before the shift, since 4096 MiB would overflow 32 bits. Without a limit the check
  // below can't succeed, so limit_mb is dereferenced only when set.
  const std::uint64_t limit = limit_mb ? std::uint64_t{*limit_mb} << 20 : UINT64_MAX;
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t n = KV_TRY(file->read(buffer));
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > limit) return common::Error::format("файл больше {} МБ", *limit_mb);
  }
  return std::optional<std::string>(std::move(text));
}

common::Result<std::vector<std::uint8_t>> read_file_part(const std::filesystem::path& path, std::uint64_t offset,
                                                         std::size_t count) {
  auto file = KV_TRY(RegularFile::open(path));
  if (!file) return RegularFile::missing();
  if (auto sought = file->seek(offset); !sought.ok()) return std::move(sought).error();
  std::vector<std::uint8_t> bytes(count);
  std::size_t done = 0;
  // A read may return less than asked for, so only zero bytes means the end.
  while (done < count) {
    const std::span<char> rest(reinterpret_cast<char*>(bytes.data()) + done, count - done);
    const std::size_t n = KV_TRY(file->read(rest));
    if (n == 0) break;
    done += n;
  }
  // Cuts off the zero-filled tail that no read reached.
  bytes.resize(done);
  return bytes;
}

}  // namespace platform
