/*
 * Turns an Entry into one line of JSON and back, and finds the record in output that may hold
 * other text. The writer and the reader have to name the same members, because a missing one makes
 * the whole record unreadable.
 */
#include "console/scan_entry.h"

#include "common/json.h"

namespace kelvane::scan {

std::string entry_line(const Entry& e) {
  common::json::Writer w(common::json::Style::Compact);
  w.begin_object();
  w.member("path", e.path).member("format", e.format).member("arch", e.arch).member("kind", e.kind);
  w.member("name", e.name).member("vendor", e.vendor).member("outputs", e.outputs).member("latency", e.latency);
  w.member("error", e.error).member("not_a_plugin", e.not_a_plugin);
  w.end_object();
  return w.take() + "\n";
}

common::Result<Entry> read_entry(std::string_view text) {
  const auto value = KV_TRY(common::json::parse(text));
  Entry e;
  KV_TRY(common::json::Record(value, "struct Entry")
             .required("path", e.path)
             .required("format", e.format)
             .required("arch", e.arch)
             .required("kind", e.kind)
             .required("name", e.name)
             .required("vendor", e.vendor)
             .required("outputs", e.outputs)
             .required("latency", e.latency)
             .required("error", e.error)
             .required("not_a_plugin", e.not_a_plugin)
             .read());
  return e;
}

std::optional<Entry> last_entry(std::string_view output) {
  while (!output.empty()) {
    // Goes backwards line by line. For "x\n{...}\n" the first try is the empty text after the last
    // break, which fails; the view is then cut before that break and "{...}" is tried next.
    const auto start = output.rfind('\n', output.size() - 1);
    const auto from = start == std::string_view::npos ? 0 : start + 1;
    if (auto entry = read_entry(output.substr(from)); entry.ok()) return std::move(entry).value();
    if (start == std::string_view::npos) break;
    output = output.substr(0, start);
  }
  return std::nullopt;
}

}  // namespace kelvane::scan
