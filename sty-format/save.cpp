/*
 * Refuses to write a style that has validation problems and returns them joined in one error, so
 * the existing file stays untouched in that case.
 */
#include "sty-format/save.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/atomic_file.h"
#include "sty-format/style.h"

namespace sty_format {

common::Status save_style(const std::filesystem::path& path, const Style& style) {
  const auto problems = style.validate();
  if (!problems.empty()) return common::Error(fmt::format("стиль не сохранён: {}", fmt::join(problems, "; ")));
  return platform::write_with_backup(path, style.write());
}

}  // namespace sty_format
