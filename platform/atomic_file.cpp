#include "platform/atomic_file.h"

#include <atomic>

#include <fmt/format.h>

#include "platform/staging.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Linux follows at most 40 links in one lookup.
constexpr int kMaxLinks = 40;

}  // namespace

fs::path temp_path_for(const fs::path& target, TempName naming) {
  fs::path temp = target;
  if (naming == TempName::Appended) {
    temp += ".tmp";
  } else {
    static std::atomic<unsigned> counter{0};
    temp.replace_extension(fmt::format("{}-{}.tmp", staging::process_id(), counter.fetch_add(1)));
  }
  return temp;
}

common::Result<fs::path> resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    const fs::path next = fs::read_symlink(current, error);
    if (error) {
      return common::Error(error.message()).context(fmt::format("не удалось прочитать ссылку {}", current.string()));
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return staging::link_loop().context(fmt::format("не удалось прочитать ссылку {}", path.string()));
}

common::Result<StagedFile> stage(const fs::path& path, std::string_view bytes, TempName naming) {
  const fs::path target = KV_TRY(resolve_links(path));
  const auto folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return common::Error(error.message()).context(fmt::format("не удалось создать {}", folder.string()));
  }
  auto temp = temp_path_for(target, naming);
  if (auto removed = staging::remove_file(temp); !removed.ok()) {
    return std::move(removed).error().context(fmt::format("не удалось удалить {}", temp.string()));
  }
  if (auto written = staging::write_new_file(temp, bytes); !written.ok()) {
    (void)staging::remove_file(temp);
    return std::move(written).error().context(fmt::format("не удалось записать {}", temp.string()));
  }
  return StagedFile(target, std::move(temp));
}

common::Status write_atomic(const fs::path& target, std::string_view bytes, TempName naming) {
  const StagedFile staged = KV_TRY(stage(target, bytes, naming));
  return staged.commit();
}

}  // namespace platform
