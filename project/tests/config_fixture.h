/*
 * Builds one richly filled Config that the format test compares with the golden JSON file in both
 * directions and the file test sends through save() and load(). Changing a value here means
 * changing the golden file too.
 */
#pragma once
// A project that sets every record and key away from its default.

#include "project/config.h"

namespace kelvane::config::testing {

inline Config full_project() {
  Config c;
  c.audio = AudioConfig{"ALSA", "hw:1", 48000, 256, false};
  c.midi = MidiConfig{{"USB Keys", "Клавиатура"}, false};
  c.master = MasterConfig{-3.5f, 2, {EffectConfig{"/usr/lib/vst/reverb.so", true}}};

  SlotConfig piano;
  // The quotes have to be escaped in JSON, and the Cyrillic letters take the text beyond ASCII.
  piano.name = "Фортепиано \"1\"";
  piano.instrument = "/usr/lib/vst3/Piano.vst3";
  piano.effects = {EffectConfig{"/usr/lib/vst/eq.so", false}, EffectConfig{"/usr/lib/vst/chorus.so", true}};
  piano.midi_channels = {1, 2};
  piano.plugin_channel = 10;
  piano.volume_db = -6.0f;
  piano.pan = -0.25f;
  piano.mute = true;
  piano.solo = true;
  piano.output.value = OutputConfig::Pair{3};
  piano.open_editor = true;
  piano.multi_out = true;
  piano.buses = {BusConfig{-1.5f, 0.5f, true, false, OutputConfig{OutputConfig::Named{"bus"}}}};
  piano.input = {1, 2};
  c.slots = {piano, SlotConfig{}};

  c.tempo_bpm = 97.5;
  // Filled by position: a field inserted into LayerConfig shifts the values after it.
  c.layers = {LayerConfig{false, "keys", 3, 2, 5, 36, 60, 10, 100, -12}};
  c.scenes = {SceneConfig{"Куплет", {LayerConfig{}}, {StripMix{-2.0f, 0.1f, false, true}}, -1.0f}};
  c.scene = 0;
  // The default is channel 16, so here no channel is the unusual value.
  c.scene_channel = std::nullopt;
  c.limiter = false;
  c.state_dir = "/var/lib/kelvane/state";
  c.log_level = "debug";
  return c;
}

}  // namespace kelvane::config::testing
