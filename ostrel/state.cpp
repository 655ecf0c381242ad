/*
 * Carries out the decoded requests on the main thread. handle picks the function for each request
 * type and passes its result or error back. A load builds the complete new plug-in before it
 * replaces state.current, so an early failure leaves the old one in place. The editor belongs to
 * Loaded, and service_editor looks after it between requests.
 */
#include "ostrel/state.h"

#include <algorithm>
#include <type_traits>

#include "common/base64.h"
#include "engine/queue.h"
#include "vst2host/bridge/channel.h"
#include "vst2host/load.h"

namespace ostrel {

namespace bridge = vst2host::bridge;
using engine::plugin::Size;

namespace {

constexpr auto kServiceEvery = std::chrono::milliseconds(33);

common::Error not_loaded() { return common::Error("плагин не загружен"); }

common::Result<bridge::Reply> load(State& state, const bridge::Load& request) {
  auto channel = KV_TRY(bridge::Channel::open(request.channel));
  // Open here, the names can go before the plug-in loads: a host killed during a load that hangs leaves none.
  bridge::Channel::remove_names(request.channel);
  engine::plugin::BLOCK_SIZE.store(block_size_for(request.max_block));
  auto transport = std::make_shared<engine::queue::Transport>(120.0);
  auto plugin = KV_TRY(vst2host::plugin::load_in_process(request.path, request.sample_rate, transport));

  bridge::Reply reply;
  reply.name = plugin.instance->name();
  reply.vendor = plugin.instance->vendor();
  reply.is_synth = plugin.instrument;
  // Two channels per output bus, capped to what the section holds: 20 buses would make 40 and are
  // reported as 32.
  reply.outputs = static_cast<std::uint32_t>(
      std::min<std::size_t>(2 * plugin.processor->output_buses(), bridge::section::kMaxChannels));
  reply.has_editor = plugin.instance->has_editor();
  reply.bus_names = std::move(plugin.bus_names);

  // The reply is filled above because this call takes the processor away. If the thread cannot
  // start, the function returns with state.current untouched.
  auto audio = KV_TRY(AudioThread::start(std::move(plugin.processor), std::move(transport), std::move(channel)));
  // The new plug-in plays before the old one goes.
  state.current = std::make_unique<Loaded>(std::move(plugin.instance), std::move(audio));
  return reply;
}

common::Result<bridge::Reply> get_state(State& state) {
  if (!state.current) return not_loaded();
  const auto saved = KV_TRY(state.current->instance->save_state());
  bridge::Reply reply;
  // The saved bytes travel as base64, which keeps them on one text line.
  reply.data = common::base64::encode(saved.component);
  return reply;
}

common::Status set_state(State& state, const bridge::SetState& request) {
  if (!state.current) return not_loaded();
  engine::plugin::PluginState saved;
  // Decoding comes first, so bad base64 returns before the plug-in is touched.
  saved.component = KV_TRY(common::base64::decode(request.data));
  return state.current->instance->load_state(saved);
}

common::Status open_editor(State& state, const bridge::OpenEditor& request) {
  if (!state.current) return not_loaded();
  Loaded& loaded = *state.current;
  // A second request just shows the window that is already there, and its title and size stay.
  if (loaded.editor) {
    loaded.editor->show();
    return common::ok();
  }
  engine::plugin::PluginInstance& instance = *loaded.instance;
  // A first size for the window, with a default for a plug-in that reports none before its editor
  // is open.
  const Size size = platform::at_least_minimum(instance.editor_size().value_or(platform::DEFAULT_EDITOR_SIZE));
  if (!state.make_window) return common::Error("окна редакторов недоступны");
  auto window = KV_TRY(state.make_window(request.title, size));
  KV_TRY(instance.open_editor(window->handle()));
  // Asked again because the size may differ once the editor is open.
  if (const auto opened = instance.editor_size()) window->set_client_size(platform::at_least_minimum(*opened));
  window->show();
  // Stored only after every step has succeeded. On an earlier return the local pointer destroys
  // the window and loaded.editor stays empty.
  loaded.editor = std::move(window);
  return common::ok();
}

}  // namespace

// 0 means no preference and gives the maximum; 5 becomes 16.
std::uint32_t block_size_for(std::uint32_t max_block) {
  if (max_block == 0) return engine::plugin::MAX_BLOCK_SIZE;
  return std::clamp<std::uint32_t>(max_block, 16, engine::plugin::MAX_BLOCK_SIZE);
}

// The order is fixed: closing the editor needs the instance, and the audio thread must be joined
// before the instance goes.
Loaded::~Loaded() {
  close_editor();
  audio.reset();
  instance.reset();
}

void Loaded::close_editor() {
  if (!editor) return;
  // Moved out first, so a nested call finds no editor and returns. The window itself lives until
  // the plug-in has closed its editor inside it.
  auto window = std::move(editor);
  instance->close_editor();
  window.reset();
}

// Requests without data to return fall through to an empty reply. A quit does too, and so does
// closing an editor when nothing is loaded, so both succeed.
common::Result<bridge::Reply> handle(State& state, const bridge::Request& request) {
  auto result = std::visit(
      [&](const auto& r) -> common::Result<bridge::Reply> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, bridge::Load>) {
          return load(state, r);
        } else if constexpr (std::is_same_v<T, bridge::GetState>) {
          return get_state(state);
        } else if constexpr (std::is_same_v<T, bridge::SetState>) {
          KV_TRY(set_state(state, r));
        } else if constexpr (std::is_same_v<T, bridge::OpenEditor>) {
          KV_TRY(open_editor(state, r));
        } else if constexpr (std::is_same_v<T, bridge::CloseEditor>) {
          if (state.current) state.current->close_editor();
        }
        return bridge::Reply{};
      },
      request);
  // The one place that marks a reply as successful.
  if (result.ok()) result->ok = true;
  return result;
}

void service_editor(State& state, std::chrono::steady_clock::time_point now) {
  // The command loop calls this about every 5 ms, so most calls end here.
  if (now - state.last_service < kServiceEvery) return;
  state.last_service = now;
  if (!state.current || !state.current->editor) return;
  Loaded& loaded = *state.current;
  // A hidden window means the user closed it, so the plug-in's editor is closed as well.
  if (!loaded.editor->visible()) {
    loaded.close_editor();
    return;
  }
  loaded.instance->idle();
  if (const auto size = loaded.instance->take_resize_request())
    loaded.editor->set_client_size(platform::at_least_minimum(*size));
}

}  // namespace ostrel
