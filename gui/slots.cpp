// The Slots tab's operations.

#include "gui/slots.h"

#include <fmt/format.h>

#include "host/log.h"
#include "vst2host/arch.h"

namespace kelvane::run::gui {
namespace {

bool is_simple(const config::LayerConfig& layer) {
  // A lower velocity of 0 or 1 is equally full, since a MIDI note-on with velocity 0 means
  // note-off.
  const bool full = layer.key_lo == 0 && layer.key_hi == 127 && layer.vel_lo <= 1 && layer.vel_hi == 127 &&
                    layer.transpose == 0 && layer.device.empty();
  // A fixed plug-in channel is simple only as channel 1 with a source channel set, the form
  // pick_channels writes for One. All channels folded into channel 1 is not simple.
  return full && (!layer.plugin_channel || (layer.plugin_channel == 1 && layer.channel));
}

std::string pick_message(std::size_t slot, ChannelPick pick) {
  switch (pick.mode) {
    case ChannelMode::None:
      return fmt::format("Слот {}: без MIDI", slot + 1);
    case ChannelMode::All:
      return fmt::format("Слот {}: все 16 MIDI-каналов", slot + 1);
    case ChannelMode::OnlyHere:
      return fmt::format("Слот {}: все 16 MIDI-каналов, другие слоты без MIDI", slot + 1);
    default:
      if (pick.channel == 1) return fmt::format("Слот {}: MIDI-канал 1", slot + 1);
      return fmt::format("Слот {}: MIDI-канал {} (в плагин идёт как канал 1, поэтому играет любой VSTi)", slot + 1,
                         pick.channel.value_or(1));
  }
}

}  // namespace

std::string browse_file_text() {
  return fmt::format("Обзор… ({} или .vst3)", vst2host::plugin::kPluginExtension);
}

platform::FileDialog plugin_dialog(platform::FileDialog::Kind kind) {
  platform::FileDialog dialog;
  dialog.kind = kind;
  if (kind == platform::FileDialog::Kind::Folder) {
    dialog.title = "Открыть папку .vst3";
  } else {
    dialog.title = "Открыть плагин";
    // The + 1 drops the extension's leading dot, to match "vst3" beside it.
    dialog.filters = {{"VST", {vst2host::plugin::kPluginExtension + 1, "vst3"}}};
  }
  return dialog;
}

std::string instrument_label(const Slot& slot) {
  if (!slot.instrument) return "— пусто —";
  return fmt::format("{} [{}]", slot.instrument->plugin().name(), slot.instrument->plugin().format());
}

std::string input_label(const std::vector<std::uint8_t>& input) {
  if (input.empty()) return "вход —";
  if (input.size() == 1) return fmt::format("вход {}", input[0]);
  return fmt::format("входы {}–{}", input[0], input[1]);
}

std::vector<InputEntry> input_entries(std::uint32_t input_channels) {
  std::vector<InputEntry> entries{{"без входа", {}}};
  for (std::uint32_t n = 1; n <= input_channels; ++n)
    entries.push_back({fmt::format("Вход {} (моно)", n), {static_cast<std::uint8_t>(n)}});
  // Pairs start at odd inputs and need both channels: with 5 inputs this gives 1–2 and 3–4, and
  // input 5 stays mono only.
  for (std::uint32_t n = 1; n + 1 <= input_channels; n += 2)
    entries.push_back({fmt::format("Входы {}–{} (стерео)", n, n + 1),
                       {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n + 1)}});
  return entries;
}

// Reduces the slot's enabled layers to one pick. None or a single simple layer maps to a mode that
// can be picked again; anything else becomes Layers, with the source channels listed, such as
// "слои: 1,все".
ChannelSummary channel_summary(const std::vector<config::LayerConfig>& effective, std::size_t slot) {
  std::vector<const config::LayerConfig*> mine;
  for (const auto& layer : effective) {
    // Layers number slots from 1 while `slot` counts from 0. Disabled layers are skipped, so a
    // slot with nothing else reads as None.
    if (layer.enabled && layer.slot == slot + 1) mine.push_back(&layer);
  }
  if (mine.empty()) return {{ChannelMode::None, std::nullopt}, "—"};
  if (mine.size() == 1 && is_simple(*mine[0])) {
    const config::LayerConfig& layer = *mine[0];
    if (!layer.channel) return {{ChannelMode::All, std::nullopt}, "все 16"};
    const std::uint8_t n = *layer.channel;
    // Channel 5 sent on as 1 shows "канал 5 → 1"; channel 1 needs no arrow, as nothing changes.
    const bool remapped = n != 1 && layer.plugin_channel == 1;
    return {{ChannelMode::One, n}, remapped ? fmt::format("канал {} → 1", n) : fmt::format("канал {}", n)};
  }
  std::string channels;
  for (const auto* layer : mine) {
    if (!channels.empty()) channels += ",";
    channels += layer->channel ? std::to_string(*layer->channel) : std::string("все");
  }
  return {{ChannelMode::Layers, std::nullopt}, "слои: " + channels};
}

void pick_channels(Host& host, std::size_t slot, ChannelPick pick) {
  config::Config& project = host.config;
  // Writes the layers in force into an empty list before editing it, so that the other slots'
  // layers are there to be kept.
  if (project.layers.empty()) project.layers = project.effective_layers();
  const auto number = static_cast<std::uint8_t>(slot + 1);
  // OnlyHere drops the layers of every slot; the other modes replace just this slot's.
  std::erase_if(project.layers, [&](const config::LayerConfig& layer) {
    return pick.mode == ChannelMode::OnlyHere || layer.slot == number;
  });
  config::LayerConfig layer;
  layer.slot = number;
  // None still adds a layer, a disabled one, so the list never ends up empty and is not filled
  // from effective_layers again on the next pick.
  layer.enabled = pick.mode != ChannelMode::None;
  if (pick.mode == ChannelMode::One) {
    layer.channel = pick.channel;
    // The plug-in always receives channel 1, whichever channel is picked. The other modes leave
    // both channel fields at their defaults.
    layer.plugin_channel = 1;
  }
  project.layers.push_back(layer);
  project.scene.reset();
  // The edits above stay in the project even when sending the routes fails; only the message
  // differs.
  if (const auto sent = host.send_routes(); !sent.ok()) {
    say(sent.error().chain());
    return;
  }
  say(pick_message(slot, pick));
}

void load_instrument(Host& host, std::size_t slot, const std::string& path) {
  say(fmt::format("Слот {}: загрузка {}…", slot + 1, path));
  if (const auto loaded = host.set_instrument(slot, path, false); !loaded.ok()) {
    say(fmt::format("Слот {}: {}", slot + 1, loaded.error().chain()));
    return;
  }
  say(fmt::format("Слот {}: {}", slot + 1, host.slot_title(slot)));
}

void restart_instrument(Host& host, std::size_t slot) {
  // A copy, not a reference: the string belongs to the instrument that the call below replaces.
  // The slot must hold an instrument, as this is not checked.
  const std::string path = host.slots[slot].instrument->path;
  // The last argument is what sets a restart apart from load_instrument, which passes false.
  if (const auto loaded = host.set_instrument(slot, path, true); !loaded.ok()) {
    say(fmt::format("Слот {}: {}", slot + 1, loaded.error().chain()));
    return;
  }
  say(fmt::format("Слот {}: плагин перезапущен", slot + 1));
}

void pick_input(Host& host, std::size_t slot, const std::vector<std::uint8_t>& channels) {
  if (const auto set = host.set_input(slot, channels); !set.ok()) {
    say(fmt::format("Слот {}: {}", slot + 1, set.error().chain()));
    return;
  }
  if (channels.empty()) {
    say(fmt::format("Слот {}: вход отключён", slot + 1));
  } else {
    // The title is read after set_input has succeeded, so it describes the slot with its new
    // input.
    say(fmt::format("Слот {}: {} — громкость и эффекты в этом слоте", slot + 1, host.slot_title(slot)));
  }
}

void add_slot_effect(Host& host, std::size_t slot, const std::string& path) {
  // Speaks up only on failure; an added effect gives no message.
  if (const auto added = host.add_effect(slot, path, false, false); !added.ok())
    say(fmt::format("Слот {}: {}", slot + 1, added.error().chain()));
}

}  // namespace kelvane::run::gui
