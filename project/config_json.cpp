// JSON form of the project records: keys in declaration order, every key optional on reading.

#include <algorithm>
#include <cmath>

#include "project/config.h"

namespace kelvane::config {

using common::Status;
using common::json::Record;

namespace {

// A non-finite level never reaches the file: it is written as the field's default.
float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
// The separate overload keeps the tempo in double precision, with no narrowing to float.
double finite_or(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Values outside the range move to its nearer end: 20 dB becomes 12, and -120 dB becomes -96.
float clamp_level(float db) { return std::clamp(db, kMinLevelDb, kMaxLevelDb); }

}  // namespace

// Only the kind of value decides: a Pair gives its number as stored, while a Named gives none
// whatever its text says.
std::optional<std::uint32_t> OutputConfig::pair() const {
  if (const auto* p = std::get_if<Pair>(&value)) return p->number;
  return std::nullopt;
}

// The key names here and in the matching json_write must stay the same, or a saved setting would
// not be found again on loading. This holds for every record below.
Status json_read(const Value& v, AudioConfig& out) {
  return Record(v, "struct AudioConfig")
      .field("host", out.host)
      .field("device", out.device)
      .field("sample_rate", out.sample_rate)
      .field("buffer_size", out.buffer_size)
      .field("input", out.input)
      .read();
}

Status json_read(const Value& v, MidiConfig& out) {
  return Record(v, "struct MidiConfig").field("inputs", out.inputs).field("clock", out.clock).read();
}

// The level is stored as read; the reader of the whole Config clamps it afterwards.
Status json_read(const Value& v, MasterConfig& out) {
  return Record(v, "struct MasterConfig")
      .field("volume_db", out.volume_db)
      .field("output_pair", out.output_pair)
      .field("effects", out.effects)
      .read();
}

Status json_read(const Value& v, EffectConfig& out) {
  return Record(v, "struct EffectConfig").field("path", out.path).field("bypass", out.bypass).read();
}

// The JSON kind picks the alternative, with no tag: 3 becomes Pair 3 and "master" becomes Named.
// Anything else, such as null or an object, is an error.
Status json_read(const Value& v, OutputConfig& out) {
  // The bound is tested before the cast, which would otherwise wrap: 4294967297 would turn into
  // pair 1.
  if (v.kind() == Value::Kind::Uint && v.as_uint() <= UINT32_MAX) {
    out.value = OutputConfig::Pair{static_cast<std::uint32_t>(v.as_uint())};
    return common::ok();
  }
  if (v.is_string()) {
    out.value = OutputConfig::Named{v.as_string()};
    return common::ok();
  }
  return v.error("data did not match any variant of untagged enum OutputConfig");
}

Status json_read(const Value& v, BusConfig& out) {
  return Record(v, "struct BusConfig")
      .field("volume_db", out.volume_db)
      .field("pan", out.pan)
      .field("mute", out.mute)
      .field("solo", out.solo)
      .field("output", out.output)
      .read();
}

// Nested effects, buses and output have json_read overloads of their own. The channel numbers are
// only stored here; their range of 1 to 16 and the number of effects are checked by check_limits
// after loading.
Status json_read(const Value& v, SlotConfig& out) {
  return Record(v, "struct SlotConfig")
      .field("name", out.name)
      .field("instrument", out.instrument)
      .field("effects", out.effects)
      .field("midi_channels", out.midi_channels)
      .field("plugin_channel", out.plugin_channel)
      .field("volume_db", out.volume_db)
      .field("pan", out.pan)
      .field("mute", out.mute)
      .field("solo", out.solo)
      .field("output", out.output)
      .field("open_editor", out.open_editor)
      .field("multi_out", out.multi_out)
      .field("buses", out.buses)
      .field("input", out.input)
      .read();
}

// A fresh LayerConfig covers keys 0 to 127 and velocities 1 to 127. The two channels are
// optionals, so that no channel stays distinct from any number.
Status json_read(const Value& v, LayerConfig& out) {
  return Record(v, "struct LayerConfig")
      .field("enabled", out.enabled)
      .field("device", out.device)
      .field("channel", out.channel)
      .field("slot", out.slot)
      .field("plugin_channel", out.plugin_channel)
      .field("key_lo", out.key_lo)
      .field("key_hi", out.key_hi)
      .field("vel_lo", out.vel_lo)
      .field("vel_hi", out.vel_hi)
      .field("transpose", out.transpose)
      .read();
}

Status json_read(const Value& v, SceneConfig& out) {
  // A failed read returns here, so the clamp below works only on a record that was read whole.
  KV_TRY(Record(v, "struct SceneConfig")
             .field("name", out.name)
             .field("layers", out.layers)
             .field("mixer", out.mixer)
             .field("master_db", out.master_db)
             .read());
  // A scene brings its own master level, so it is held to the same range as the project's: 20 dB
  // is kept as 12.
  out.master_db = clamp_level(out.master_db);
  return common::ok();
}

Status json_read(const Value& v, StripMix& out) {
  return Record(v, "struct StripMix")
      .field("volume_db", out.volume_db)
      .field("pan", out.pan)
      .field("mute", out.mute)
      .field("solo", out.solo)
      .read();
}

// Has no json_write counterpart: the record is taken in from old files, and migrate then turns its
// path and editor flag into a slot.
Status json_read(const Value& v, LegacyInstrument& out) {
  return Record(v, "struct LegacyInstrument")
      .field("path", out.path)
      .field("state_file", out.state_file)
      .field("open_editor", out.open_editor)
      .read();
}

// Reads present and legacy keys side by side. The legacy ones land in optionals, so migrate can
// tell a key that was given from one that was not; nothing is moved between them here.
Status json_read(const Value& v, Config& out) {
  KV_TRY(Record(v, "struct Config")
             .field("audio", out.audio)
             .field("midi", out.midi)
             .field("master", out.master)
             .field("slots", out.slots)
             .field("tempo_bpm", out.tempo_bpm)
             .field("layers", out.layers)
             .field("scenes", out.scenes)
             .field("scene", out.scene)
             .field("scene_channel", out.scene_channel)
             .field("limiter", out.limiter)
             .field("state_dir", out.state_dir)
             .field("log_level", out.log_level)
             .field("instrument", out.instrument)
             .field("master_volume_db", out.master_volume_db)
             .read());
  out.master.volume_db = clamp_level(out.master.volume_db);
  // The legacy level is clamped as well, because migrate later copies it over master.volume_db
  // without another check.
  if (out.master_volume_db) out.master_volume_db = clamp_level(*out.master_volume_db);
  return common::ok();
}

// The order of the member calls is the order of the keys in the file, so moving one changes the
// saved text though not its meaning.
void json_write(Writer& w, const AudioConfig& in) {
  w.begin_object();
  w.member("host", in.host).member("device", in.device);
  w.member("sample_rate", in.sample_rate).member("buffer_size", in.buffer_size);
  w.member("input", in.input);
  w.end_object();
}

void json_write(Writer& w, const MidiConfig& in) {
  w.begin_object();
  w.member("inputs", in.inputs).member("clock", in.clock);
  w.end_object();
}

void json_write(Writer& w, const MasterConfig& in) {
  w.begin_object();
  // JSON has no way to write NaN or infinity, so such a level is saved as 0 dB; finite values pass
  // unchanged.
  w.member("volume_db", finite_or(in.volume_db, 0.0f));
  w.member("output_pair", in.output_pair).member("effects", in.effects);
  w.end_object();
}

void json_write(Writer& w, const EffectConfig& in) {
  w.begin_object();
  w.member("path", in.path).member("bypass", in.bypass);
  w.end_object();
}

// Mirrors the untagged reader: Pair 2 is written as the bare number 2 and Named as a bare string,
// so the kind alone restores the alternative. No object is opened around it.
void json_write(Writer& w, const OutputConfig& in) {
  if (const auto* pair = std::get_if<OutputConfig::Pair>(&in.value)) {
    w.integer(std::uint64_t{pair->number});
  } else {
    // The variant has just these two alternatives, so whatever is not a Pair is a Named; a third
    // would need its own branch here and in the reader.
    w.string(std::get<OutputConfig::Named>(in.value).text);
  }
}

void json_write(Writer& w, const BusConfig& in) {
  w.begin_object();
  w.member("volume_db", finite_or(in.volume_db, 0.0f)).member("pan", finite_or(in.pan, 0.0f));
  w.member("mute", in.mute).member("solo", in.solo).member("output", in.output);
  w.end_object();
}

void json_write(Writer& w, const SlotConfig& in) {
  w.begin_object();
  w.member("name", in.name).member("instrument", in.instrument).member("effects", in.effects);
  w.member("midi_channels", in.midi_channels).member("plugin_channel", in.plugin_channel);
  // Level and pan are guarded one by one, so a bad pan is saved as 0 without losing a good level.
  w.member("volume_db", finite_or(in.volume_db, 0.0f)).member("pan", finite_or(in.pan, 0.0f));
  w.member("mute", in.mute).member("solo", in.solo).member("output", in.output);
  w.member("open_editor", in.open_editor).member("multi_out", in.multi_out);
  w.member("buses", in.buses).member("input", in.input);
  w.end_object();
}

// Every number in a layer is an integer, so none needs the finite_or guard.
void json_write(Writer& w, const LayerConfig& in) {
  w.begin_object();
  w.member("enabled", in.enabled).member("device", in.device).member("channel", in.channel);
  w.member("slot", in.slot).member("plugin_channel", in.plugin_channel);
  w.member("key_lo", in.key_lo).member("key_hi", in.key_hi);
  w.member("vel_lo", in.vel_lo).member("vel_hi", in.vel_hi);
  w.member("transpose", in.transpose);
  w.end_object();
}

void json_write(Writer& w, const SceneConfig& in) {
  w.begin_object();
  w.member("name", in.name).member("layers", in.layers).member("mixer", in.mixer);
  w.member("master_db", finite_or(in.master_db, 0.0f));
  w.end_object();
}

void json_write(Writer& w, const StripMix& in) {
  w.begin_object();
  w.member("volume_db", finite_or(in.volume_db, 0.0f)).member("pan", finite_or(in.pan, 0.0f));
  w.member("mute", in.mute).member("solo", in.solo);
  w.end_object();
}

// The legacy instrument and master_volume_db are left out, so a Config must go through migrate
// before it is saved, or their values are lost.
void json_write(Writer& w, const Config& in) {
  w.begin_object();
  w.member("audio", in.audio).member("midi", in.midi).member("master", in.master);
  // The fallback repeats the default tempo of Config and has to change along with it.
  w.member("slots", in.slots).member("tempo_bpm", finite_or(in.tempo_bpm, 120.0));
  w.member("layers", in.layers).member("scenes", in.scenes);
  w.member("scene", in.scene).member("scene_channel", in.scene_channel);
  w.member("limiter", in.limiter).member("state_dir", in.state_dir).member("log_level", in.log_level);
  w.end_object();
}

// Only parses and clamps. Byte order marks, the UTF-8 check, migration and limits are the work of
// load, so text read by this path alone may still hold legacy keys or too many slots.
common::Result<Config> Config::deserialize(std::string_view text) { return common::json::read<Config>(text); }

// Builds the whole text in memory, which lets save stage the finished project before it touches
// the present file.
std::string Config::serialize() const { return common::json::to_pretty(*this); }

}  // namespace kelvane::config
