/*
 * Saves go through one path: stage follows links to the real file, prepares its folder, clears
 * leftovers and writes the bytes beside it, and the StagedFile it returns puts them in place on
 * commit. write_atomic is those two steps together, and the backup functions build on it. The real
 * target is settled first because the folder, the temporary name and the place to commit to all
 * follow from it. The only state kept between calls is the counter that numbers unique temporary
 * names.
 */
#include "platform/atomic_file.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/staging.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Linux follows at most 40 links in one lookup.
constexpr int kMaxLinks = 40;

// The process that wrote a unique temporary file of a target, when the name is one: "<name>.{pid}-{n}.tmp".
std::optional<unsigned long> writer_of(const fs::path::string_type& file, const fs::path::string_type& target) {
  if (file.size() <= target.size() || file.compare(0, target.size(), target) != 0) return std::nullopt;
  std::size_t at = target.size();
  const auto take = [&](char c) {
    if (at == file.size() || file[at] != static_cast<fs::path::value_type>(c)) return false;
    ++at;
    return true;
  };
  // Reads a run of at least one digit. An eleventh digit is refused, so the value stays below
  // 10^10 and cannot overflow 64 bits.
  const auto number = [&](std::uint64_t& value) {
    const std::size_t start = at;
    value = 0;
    for (; at < file.size() && file[at] >= '0' && file[at] <= '9'; ++at) {
      if (at - start == 10) return false;  // longer than any process id
      value = value * 10 + static_cast<std::uint64_t>(file[at] - '0');
    }
    return at > start;
  };
  std::uint64_t pid = 0, count = 0;
  // For the target project.json and the file project.json.4242-0.tmp, at starts at 12, just past
  // the name; pid becomes 4242 and count 0. The count is parsed only to check the shape of the
  // name.
  if (!take('.') || !number(pid) || !take('-') || !number(count)) return std::nullopt;
  if (!take('.') || !take('t') || !take('m') || !take('p') || at != file.size()) return std::nullopt;
  // Ten digits can exceed an unsigned long where that type has 32 bits, as on Windows.
  if (pid > std::numeric_limits<unsigned long>::max()) return std::nullopt;
  return static_cast<unsigned long>(pid);
}

// Removes the target's unique temporary files whose process is gone: saves killed before their rename. Those of
// running processes may be saves in flight and stay, and nothing else in the folder is touched.
void remove_stale_temps(const fs::path& target) {
  // A bare file name has an empty parent, which cannot be iterated; "." stands for the current
  // folder.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const auto name = target.filename().native();
  std::error_code error;
  // The cleanup is best effort: an error while listing just ends the loop, and the save goes on.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto writer = writer_of(it->path().filename().native(), name);
    if (!writer || !staging::process_gone(*writer)) continue;
    std::error_code type_error;
    // symlink_status does not follow links, so a link or a folder that happens to have such a name
    // is left alone.
    if (it->symlink_status(type_error).type() == fs::file_type::regular) (void)staging::remove_file(it->path());
  }
}

}  // namespace

fs::path temp_path_for(const fs::path& target, TempName naming) {
  fs::path temp = target;
  if (naming == TempName::Appended) {
    temp += ".tmp";
  } else {
    // Shared by all threads of the process, so two simultaneous saves draw different numbers; the
    // process id keeps other processes apart.
    static std::atomic<unsigned> counter{0};
    temp += fmt::format(".{}-{}.tmp", staging::process_id(), counter.fetch_add(1));
  }
  return temp;
}

common::Result<fs::path> resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code error;
    // A path that does not exist is not a link either, so a new file's path comes back as it is. A
    // chain of 40 links still resolves; a 41st ends in the loop error.
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    const fs::path next = fs::read_symlink(current, error);
    if (error) {
      return common::Error(error.message()).context(fmt::format("не удалось прочитать ссылку {}", current.string()));
    }
    // A relative link counts from the folder that holds it, not from the current one: /a/link
    // pointing to b/file gives /a/b/file.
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
  // Appended names need no such sweep: there is one per target, and the removal below clears it.
  if (naming == TempName::Unique) remove_stale_temps(target);
  auto temp = temp_path_for(target, naming);
  if (auto removed = staging::remove_file(temp); !removed.ok()) {
    return std::move(removed).error().context(fmt::format("не удалось удалить {}", temp.string()));
  }
  if (auto written = staging::write_new_file(temp, bytes); !written.ok()) {
    (void)staging::remove_file(temp);
    return std::move(written).error().context(fmt::format("не удалось записать {}", temp.string()));
  }
  // Keeps the resolved target, so that the commit replaces the file and not the link leading to
  // it.
  return StagedFile(target, std::move(temp));
}

common::Status write_atomic(const fs::path& target, std::string_view bytes, TempName naming) {
  const StagedFile staged = KV_TRY(stage(target, bytes, naming));
  return staged.commit();
}

fs::path backup_path_for(const fs::path& target) {
  fs::path backup = target;
  backup += ".bak";
  return backup;
}

common::Status write_backup(const fs::path& target, std::string_view bytes) {
  return write_atomic(backup_path_for(target), bytes, TempName::Appended);
}

common::Status write_with_backup(const fs::path& target, std::string_view bytes) {
  std::error_code error;
  // The backup is looked up without following links, so even a dangling link at its path counts as
  // a backup and is not replaced.
  if (fs::exists(target, error) && !fs::exists(fs::symlink_status(backup_path_for(target), error))) {
    auto old = read_file(target);
    // Stops before anything is written: going on would replace the old content without having kept
    // it.
    if (!old.ok()) return std::move(old).error().context(fmt::format("не удалось прочитать {}", target.string()));
    // A file gone since it was seen leaves nothing to keep.
    if (*old) KV_TRY(write_backup(target, **old));
  }
  return write_atomic(target, bytes, TempName::Appended);
}

common::Status write_with_backup(const fs::path& target, std::span<const std::uint8_t> bytes) {
  return write_with_backup(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace platform
