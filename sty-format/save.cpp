#include "sty-format/save.h"

#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "sty-format/style.h"

namespace sty_format {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  auto result = path;
  result += suffix;
  return result;
}

common::Status copy_to_backup(const std::filesystem::path& from, const std::filesystem::path& backup) {
  auto old = platform::read_file(from);
  if (!old.ok()) return std::move(old).error().context(fmt::format("не удалось прочитать {}", from.string()));
  if (!*old) return common::ok();  // gone since it was seen: nothing to keep
  return platform::write_atomic(backup, **old, platform::TempName::Appended);
}

}  // namespace

common::Status save_with_backup(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  const auto backup = with_suffix(path, ".bak");
  if (std::filesystem::exists(path, ec) && !std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) {
    if (auto copied = copy_to_backup(path, backup); !copied) return copied;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return platform::write_atomic(path, text, platform::TempName::Appended);
}

common::Status save_style(const std::filesystem::path& path, const Style& style) {
  const auto problems = style.validate();
  if (!problems.empty()) return common::Error(fmt::format("стиль не сохранён: {}", fmt::join(problems, "; ")));
  return save_with_backup(path, style.write());
}

}  // namespace sty_format
