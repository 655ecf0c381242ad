/*
 * Reads style files into documents and carries out opening, saving and the questions around them.
 * Opening parses the file, installs the result and only then remembers the path in the settings.
 * Saving validates first and refuses when there are problems the document did not have when it was
 * opened, then writes with a backup and updates the document's saved state. Choosing an existing
 * file in the save dialog parks its path in overwrite_path until the user replaces or cancels.
 * Outcomes reach the user through the shared messages list.
 */
#include "style-editor/style_doc.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text.h"
#include "editing/doc_paths.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace style_editor {

namespace fs = std::filesystem;

namespace {

const platform::FileFilter kOpenFilter{"Стиль Yamaha", {"sty", "prs", "bcs", "sst", "pcs", "pst", "fps"}};
const platform::FileFilter kSaveFilter{"Стиль Yamaha", {"sty"}};

}  // namespace

StyleDoc StyleDoc::opened(sty_format::Style style, fs::path path) {
  // Findings present at opening are kept as known, so save_to won't refuse the file for faults it
  // arrived with.
  StyleDoc doc{std::move(style), {}, 0, std::move(path), {}, {}};
  doc.known_problems = doc.style.validate();
  return doc;
}

StyleDoc StyleDoc::created(sty_format::Style style) {
  // No path and no known problems: any finding of the validation blocks the first save.
  return StyleDoc{std::move(style), {}, kNeverSaved, std::nullopt, {}, {}};
}

common::Result<StyleDoc> read_style(const fs::path& path) {
  // A file known to be too big is refused before any of it is read; the reader checks again as it reads.
  std::error_code error;
  // The shift turns megabytes into bytes, so a limit of 1 would be 1048576; a file of exactly the
  // limit passes. If the size can't be determined, the check is skipped and the read below
  // decides.
  if (const auto size = fs::file_size(path, error); !error && size > (std::uintmax_t{kStyleFileLimitMb} << 20)) {
    return common::Error(fmt::format("{}: файл больше {} МБ", shown(path), kStyleFileLimitMb));
  }
  auto bytes = platform::read_file(path, kStyleFileLimitMb);
  if (!bytes) return common::Error(fmt::format("{}: {}", shown(path), bytes.error().chain()));
  // The read can succeed yet hold no content, which is reported as a missing file.
  if (!*bytes) {
    return common::Error(
        fmt::format("{}: {}", shown(path), std::make_error_code(std::errc::no_such_file_or_directory).message()));
  }
  const std::string& text = **bytes;
  auto style = sty_format::Style::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!style) return common::Error(style.error().display());
  return StyleDoc::opened(std::move(style).value(), path);
}

// The first section with a marker name decides, in the order the style holds them.
std::string kind_text(const sty_format::Style& style) {
  const auto marker = std::find_if(style.sections.begin(), style.sections.end(), [](const auto& section) {
    return section.name == "SFF1" || section.name == "SFF2";
  });
  return marker == style.sections.end() ? "без маркера SFF" : marker->name;
}

std::string shown_name(const sty_format::Style& style) {
  const std::string name = style.name().value_or("");
  // The name is cut at its first NUL and then trimmed, so "Waltz" followed by NUL padding shows as
  // "Waltz". Without a NUL, find gives npos and the whole name is kept.
  return std::string(common::text::trim(std::string_view(name).substr(0, name.find('\0'))));
}

void DocFiles::open(const fs::path& path) {
  auto read = read_style(path);
  if (!read) {
    messages.push_back(fmt::format("Стиль {} не открылся: {}", shown(path), read.error().chain()));
    return;
  }
  // Taken before install, because the style is moved out of the result there.
  const std::string kind = kind_text(read->style);
  const Installed installed = install(std::move(read).value());
  messages.push_back(fmt::format("Стиль {} открыт: {}, секций {}, темп {:.0f}", shown(path), kind,
                                 installed.sections, installed.tempo));
  settings.last_file = path;
  settings_file.save(settings);
}

std::optional<fs::path> DocFiles::pick_file() {
  platform::FileDialog request{platform::FileDialog::Kind::Open, "Открыть стиль", {kOpenFilter}, {}, {}};
  if (doc) request.folder = folder_of(doc->path);
  return choose(request);
}

void DocFiles::save_to(const fs::path& path) {
  if (!doc) return;
  auto found = doc->style.validate();
  std::vector<std::string> fresh;
  // Only findings not known at opening count. A style opened with finding A that now has A and B
  // is refused, and the message names B alone.
  for (const auto& problem : found) {
    if (std::find(doc->known_problems.begin(), doc->known_problems.end(), problem) == doc->known_problems.end()) {
      fresh.push_back(problem);
    }
  }
  if (!fresh.empty()) {
    messages.push_back(fmt::format("Стиль не сохранён: {}", fmt::join(fresh, "; ")));
    problems = std::move(fresh);
    return;
  }
  problems.clear();
  const auto bytes = doc->style.write();
  // Has to be asked before the write, since afterwards the file exists in either case and the
  // backup note would be wrong.
  const bool existed = reported_on(path);
  if (auto saved = platform::write_with_backup(path, bytes); !saved) {
    messages.push_back(fmt::format("Стиль не сохранён: {}", saved.error().chain()));
    return;
  }
  messages.push_back(
      fmt::format("Стиль сохранён: {}{}", shown(path), existed ? " (прежний файл — рядом, .bak)" : ""));
  // The path, saved position and settings change only after a successful write, so a failed save
  // leaves the document tied to its former file.
  doc->path = path;
  doc->saved_seq = doc->history.seq();
  // Every finding was known: the style came with it.
  doc->saved_problems = std::move(found);
  settings.last_file = path;
  settings_file.save(settings);
}

void DocFiles::save_as_dialog() {
  if (!doc) return;
  // The tab asks itself before it writes over a file, naming its backup.
  const auto chosen = pick_save_file(false);
  if (!chosen) return;
  if (!reported_on(*chosen)) {
    save_to(*chosen);
  } else {
    // Nothing is written yet: overwrite_replace saves to this path, overwrite_cancel forgets it.
    overwrite_path = *chosen;
  }
}

std::optional<fs::path> DocFiles::pick_save_file(bool confirm_overwrite) {
  if (!doc) return std::nullopt;
  platform::FileDialog request{platform::FileDialog::Kind::Save, "Сохранить стиль как", {kSaveFilter}, {}, {}};
  if (doc->path) {
    request.file_name = common::text::from_utf8_lossy(doc->path->filename().string());
  } else {
    const std::string name = shown_name(doc->style);
    request.file_name = fmt::format("{}.sty", name.empty() ? "NewStyle" : name);
  }
  // A document without a file starts in the folder of the last style file.
  request.folder = doc->path ? folder_of(doc->path) : folder_of(settings.last_file);
  request.confirm_overwrite = confirm_overwrite;
  return choose(request);
}

void DocFiles::overwrite_replace() {
  if (!overwrite_path) return;
  // The pending path is taken out before saving, so the question is closed even if the save fails.
  const fs::path path = *std::exchange(overwrite_path, std::nullopt);
  save_to(path);
}

void DocFiles::overwrite_cancel() { overwrite_path.reset(); }

std::optional<fs::path> DocFiles::choose(const platform::FileDialog& request) {
  auto chosen = dialog(request);
  if (!chosen) {
    messages.push_back(fmt::format("Окно выбора файла не открылось: {}", chosen.error().chain()));
    return std::nullopt;
  }
  // The outer result tells whether the dialog worked, the inner optional whether a file was
  // chosen; an empty choice goes back without a message.
  return *chosen;
}

}  // namespace style_editor
