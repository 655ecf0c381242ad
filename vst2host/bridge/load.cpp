#include "vst2host/bridge/load.h"

#include <algorithm>

#include <unistd.h>

#include <fmt/format.h>

#include "platform/paths.h"
#include "vst2host/bridge/instance.h"
#include "vst2host/bridge/processor.h"

namespace vst2host::bridge {

namespace {

// The bridge program's file, beside the running executable.
#ifdef _WIN32
constexpr const char* kProgram = "ostrel.exe";
#else
constexpr const char* kProgram = "ostrel";
#endif

// The bridge program must be there, built for the kind of plug-ins it loads.
common::Status check_program(const std::filesystem::path& program, plugin::Arch wanted) {
  std::error_code error;
  if (!std::filesystem::exists(program, error))
    return common::Error::format("нет {} рядом с программой — 32-битные плагины не загрузить (см. README)", kProgram);
  const auto kind = plugin::pe_arch(program);
  if (kind.ok() && *kind == wanted) return common::ok();
  return common::Error::format("{} — не {} сборка {}: пересоберите {} (см. README)", program.string(),
                               wanted == plugin::Arch::x86() ? "32-битная" : plugin::arch_word(wanted), kProgram,
                               kProgram);
}

common::Result<platform::ChildProcess> launch(const std::filesystem::path& program) {
  platform::ChildOptions child;
  child.input = platform::Stream::Pipe;
  child.output = platform::Stream::Pipe;
  child.error = platform::Stream::Discard;
  auto started = platform::ChildProcess::spawn(program, {}, child);
  if (!started.ok()) return std::move(started).error().context(fmt::format("не удалось запустить {}", kProgram));
  if (!started->input().is_open()) return common::Error("нет stdin помощника");
  if (!started->output().is_open()) return common::Error("нет stdout помощника");
  return started;
}

}  // namespace

// How many names a start tries before it gives up with the last one's error.
constexpr int kNameTries = 8;

namespace {

std::string base_name(std::uint64_t pid, std::uint32_t id) { return fmt::format("Local\\KelvaneBridge-{}-{}", pid, id); }

}  // namespace

std::string next_base_name() { return base_name(static_cast<std::uint64_t>(::getpid()), NEXT_ID.fetch_add(1)); }

void remove_names_left_by(std::uint64_t pid) {
  // Its one bridge's start took the first free number, trying at most kNameTries.
  for (std::uint32_t id = 1; id <= static_cast<std::uint32_t>(kNameTries); ++id) Channel::remove_names(base_name(pid, id));
}

common::Result<std::filesystem::path> bridge_program() {
  const auto folder = platform::executable_path().parent_path();
  if (folder.empty()) return common::Error("нет папки программы");
  return folder / kProgram;
}

common::Result<Started> start(const std::filesystem::path& path, double sample_rate, const Options& options) {
  // A host killed while a bridge was loading leaves its names behind, and a later process may get its id: names that
  // exist already are skipped (they are created exclusively, never opened).
  std::string base = next_base_name();
  auto created = Channel::create(base);
  for (int tries = 1; !created.ok() && tries < kNameTries; ++tries) {
    base = next_base_name();
    created = Channel::create(base);
  }
  auto channel = KV_TRY(std::move(created));
  const auto program = options.program.empty() ? KV_TRY(bridge_program()) : options.program;
  KV_TRY(check_program(program, options.arch));
  auto control = KV_TRY(Control::start(KV_TRY(launch(program))));

  Load request{path.string(), sample_rate, base, engine::plugin::BLOCK_SIZE.load()};
  auto reply = control->call(request, options.timeouts.load);
  // The bridge has the objects open now, or never will: a killed host leaves no names behind.
  channel.remove_names();
  if (!reply.ok()) {
    (void)control->process().kill();
    return std::move(reply).error().context(fmt::format("32-битный плагин {}", path.string()));
  }
  return Started{std::make_shared<Link>(std::move(channel)), std::move(control), std::move(*reply)};
}

common::Result<engine::plugin::LoadedPlugin> load_bridged(const std::filesystem::path& path, double sample_rate,
                                                          std::shared_ptr<engine::queue::Transport> transport,
                                                          const Options& options) {
  Started started = KV_TRY(start(path, sample_rate, options));
  Reply& reply = started.reply;
  const std::size_t channels = std::clamp<std::uint32_t>(reply.outputs, 2, section::kMaxChannels);
  engine::plugin::LoadedPlugin loaded;
  loaded.bus_names = std::move(reply.bus_names);
  loaded.instrument = reply.is_synth;
  loaded.processor = std::make_unique<BridgeProcessor>(started.link, std::move(transport), channels);
  loaded.instance = std::make_unique<BridgeInstance>(std::move(reply.name), std::move(reply.vendor),
                                                     reply.has_editor, std::move(started.link),
                                                     std::move(started.control), options.timeouts);
  return loaded;
}

}  // namespace vst2host::bridge
