/*
 * Reads the editor's settings from a JSON file and writes them back. On load the bytes are parsed
 * and read_settings fills a Settings member by member; on save, serialize makes the text, stage
 * prepares the new file and save commits it. The two halves share `not_read_` and `unreadable_`:
 * load sets them when the file could not be used, and stage then refuses to write or keeps the old
 * content first. So load has to run before the first save. Bringing loaded values up to date is a
 * separate step, normalise_at_start, which load leaves to its caller.
 */
#include "style-editor/settings.h"

#include <system_error>

#include "host/log.h"
#include "platform/files.h"

namespace style_editor {

namespace {

using common::Status;
using common::json::Value;
using kelvane::run::field;
using kelvane::run::Level;
using kelvane::run::log_event;
using settings_json::Lenient;
using settings_json::Report;
using Presence = Lenient::Presence;

constexpr std::string_view kTarget = "style_editor::settings";
// A settings file is small; anything bigger is not one.
constexpr std::uint32_t kMaxFileMb = 64;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Status read_voice(const Value& v, Voice& out) {
  if (!v.is_array()) return common::json::invalid_type(v, "an array of 3 integers");
  // The length must match exactly; a longer array is refused too, not cut.
  if (v.items().size() != out.size()) return common::json::invalid_value(v, "an array of 3 integers");
  // Filled aside first, so an element that fails leaves `out` as it was.
  Voice voice{};
  for (std::size_t i = 0; i < voice.size(); ++i) KV_TRY(common::json::json_read(v.items()[i], voice[i]));
  out = voice;
  return common::ok();
}

void write_voice(common::json::Writer& w, const Voice& voice) {
  w.begin_array();
  for (const auto byte : voice) w.integer(std::uint64_t(byte));
  w.end_array();
}

}  // namespace

// Records of this file, read and written by the idiom of the editing kit's settings records.

Status settings_read(const Value& v, InputConfig& out, const Where& at) {
  // The 0 given for `fingering_v` is the value that makes normalise_at_start convert the
  // fingering, so a file without this member counts as an old one.
  return Lenient(v, at, "struct InputConfig")
      .field("acmp", out.acmp, Presence::Expected)
      .field("split", out.split, Presence::Expected)
      .field("fingering", out.fingering, Presence::Expected)
      .field("memory", out.memory, Presence::Expected)
      .field("auto_fill", out.auto_fill, Presence::Expected)
      .field("fingering_v", out.fingering_v, std::uint8_t(0))
      .read();
}

Status settings_read(const Value& v, VoiceMapConfig& out, const Where& at) {
  // Both voices are required and have nothing to reset to, which is why their reset functions are
  // empty: a mapping with one side only has no meaning.
  return Lenient(v, at, "struct VoiceMapConfig")
      .field("name", out.name)
      .custom(
          "from", [&](const Value& voice, const Where&) { return read_voice(voice, out.from); }, [] {},
          Presence::Required)
      .custom(
          "to", [&](const Value& voice, const Where&) { return read_voice(voice, out.to); }, [] {},
          Presence::Required)
      .read();
}

Status settings_read(const Value& v, MetronomeConfig& out, const Where& at) {
  return Lenient(v, at, "struct MetronomeConfig")
      .field("on", out.on, Presence::Expected)
      .field("channel", out.channel, Presence::Expected)
      .field("accent", out.accent, Presence::Expected)
      .field("key", out.key, Presence::Expected)
      .field("vel", out.vel, Presence::Expected)
      .read();
}

Status settings_read(const Value& v, MidiOutConfig& out, const Where& at) {
  return Lenient(v, at, "struct MidiOutConfig").field("port", out.port).field("melody", out.melody).read();
}

// The member names here and in the other writers must equal those in the matching settings_read,
// or a saved value is not found at the next load.
void json_write(common::json::Writer& w, const InputConfig& input) {
  w.begin_object();
  w.member("acmp", input.acmp);
  w.member("split", input.split);
  w.member("fingering", input.fingering);
  w.member("memory", input.memory);
  w.member("auto_fill", input.auto_fill);
  w.member("fingering_v", input.fingering_v);
  w.end_object();
}

void json_write(common::json::Writer& w, const VoiceMapConfig& row) {
  w.begin_object();
  w.member("name", row.name);
  w.key("from");
  write_voice(w, row.from);
  w.key("to");
  write_voice(w, row.to);
  w.end_object();
}

void json_write(common::json::Writer& w, const MetronomeConfig& metronome) {
  w.begin_object();
  w.member("on", metronome.on);
  w.member("channel", metronome.channel);
  w.member("accent", metronome.accent);
  w.member("key", metronome.key);
  w.member("vel", metronome.vel);
  w.end_object();
}

void json_write(common::json::Writer& w, const MidiOutConfig& midi_out) {
  w.begin_object();
  w.member("port", midi_out.port);
  w.member("melody", midi_out.melody);
  w.end_object();
}

// Packs one setting per byte: ACMP in the lowest, then memory, auto fill, fingering, split. ACMP
// and auto fill on, "Fingered" and split 54 give 0x3601010001.
std::uint64_t InputConfig::to_input() const {
  // 0 stands for "Multi Finger" and also for a name that is not known, so a misspelt fingering
  // still gives a valid word. The other numbers follow the order of page::kFingerings.
  std::uint64_t index = 0;
  if (fingering == "Fingered") index = 1;
  if (fingering == "Fingered On Bass") index = 2;
  if (fingering == "Single Finger") index = 3;
  // The casts widen each value before its shift; the split is shifted by 32, which a 32-bit
  // integer could not hold.
  return std::uint64_t(acmp) | std::uint64_t(memory) << 8 | std::uint64_t(auto_fill) << 16 | index << 24 |
         std::uint64_t(std::min<std::uint8_t>(split, 127)) << 32;
}

std::map<std::string, std::string> default_keys() {
  // Maps an action's settings key to the name of a PC key. handle_pc_keys compares the names as
  // text, so they must be spelled as KeyPress::name gives them.
  return {{"start_stop", "Space"}, {"main_A", "F1"}, {"main_B", "F2"},  {"main_C", "F3"},    {"main_D", "F4"},
          {"fill", "F5"},          {"break", "F6"},  {"intro_A", "F7"}, {"ending_A", "F8"}, {"sync_start", "F9"}};
}

std::vector<std::string> default_voice_modes() { return std::vector<std::string>(kStyleParts, "style"); }

std::vector<BindingConfig> default_bindings() {
  std::vector<BindingConfig> bindings;
  // Parts count from 0 and the stored numbers from 9, so part 0 gets 9 and part 1 gets 10. These
  // are the one-based forms of the channels `part + 8` the editor uses.
  for (std::size_t part = 0; part < kStyleParts; ++part) bindings.push_back({1, std::uint8_t(9 + part)});
  return bindings;
}

void normalise_at_start(Settings& settings) {
  // Version 0 marks a file whose fingering has not been converted. The version is then set, so a
  // "Fingered On Bass" chosen later is kept at the next start.
  if (settings.input.fingering_v == 0) {
    if (settings.input.fingering == "Fingered On Bass") settings.input.fingering = "Multi Finger";
    settings.input.fingering_v = InputConfig::FINGERING_VERSION;
  }
  // Bindings of the wrong number are replaced as a whole, while the voice modes below keep what
  // they have and are cut or filled up with "style".
  if (settings.bindings.size() != kStyleParts) settings.bindings = default_bindings();
  settings.voice_modes.resize(kStyleParts, "style");
}

// Returns nothing only when the document as a whole is refused. A member that falls back to its
// default leaves a line in `report`, which load writes to the log.
std::optional<Settings> read_settings(const Value& document, Report& report) {
  Settings out;
  // An untouched copy for the reset functions, since `out` may already hold part of a member when
  // its reading fails.
  const Settings defaults;
  const Where at(report);
  const auto status =
      Lenient(document, at, "struct Settings")
          .field("last_file", out.last_file)
          .custom(
              "bindings",
              [&](const Value& v, const Where& here) {
                return read_bindings(v, out.bindings, here, defaults.bindings);
              },
              [&] { out.bindings = defaults.bindings; })
          .field("input", out.input)
          .custom(
              "midi", [&](const Value& v, const Where& here) { return settings_json::read_map(v, out.midi, here); },
              [&] { out.midi = defaults.midi; })
          .custom(
              "keys", [&](const Value& v, const Where& here) { return settings_json::read_map(v, out.keys, here); },
              [&] { out.keys = defaults.keys; })
          .custom(
              "voice_modes",
              [&](const Value& v, const Where& here) {
                // The substitute keeps the list's positions, as a mode belongs to a part by its
                // index. The voice map below has no such tie and offers no substitute for a row.
                return settings_json::read_list<std::string>(v, out.voice_modes, here,
                                                             [](std::size_t) { return std::string("style"); });
              },
              [&] { out.voice_modes = defaults.voice_modes; })
          .custom(
              "voice_map",
              [&](const Value& v, const Where& here) {
                return settings_json::read_list<VoiceMapConfig>(v, out.voice_map, here,
                                                                [](std::size_t) { return std::nullopt; });
              },
              [&] { out.voice_map = defaults.voice_map; })
          .field("metronome", out.metronome)
          .field("auto_quant", out.auto_quant)
          .field("edit_mode", out.edit_mode)
          .field("midi_out", out.midi_out)
          .field("song", out.song)
          .read();
  if (!status) return std::nullopt;
  return out;
}

// `dropped` collects the names of paths that could not be written as text, here and in the song's
// settings; stage logs them.
std::string serialize(const Settings& settings, std::vector<std::string>& dropped) {
  common::json::Writer w(common::json::Style::Pretty);
  w.begin_object();
  w.key("last_file");
  // The key is already written at this point, so write_file_path has to write some value even when
  // it reports failure: null, as the log in stage says.
  if (!write_file_path(w, settings.last_file)) dropped.push_back("last_file");
  w.member("bindings", settings.bindings);
  w.member("input", settings.input);
  w.member("midi", settings.midi);
  w.member("keys", settings.keys);
  w.member("voice_modes", settings.voice_modes);
  w.member("voice_map", settings.voice_map);
  w.member("metronome", settings.metronome);
  w.member("auto_quant", settings.auto_quant);
  w.member("edit_mode", settings.edit_mode);
  w.member("midi_out", settings.midi_out);
  w.key("song");
  song::write_song_settings(w, settings.song, dropped);
  w.end_object();
  return w.take();
}

// There are four outcomes: a failed read gives defaults and blocks saving, an absent content gives
// defaults, text that is not settings gives defaults and is kept for a backup, and the rest gives
// the settings read.
Settings SettingsFile::load() {
  auto bytes = platform::read_file(path_, kMaxFileMb);
  if (!bytes) {
    log_event(Level::Warn, kTarget, "settings not read, defaults used; the file is kept as it is",
              field("path", path_.string()), field("error", bytes.error().chain()));
    // Makes stage refuse for as long as this object lives, so defaults do not overwrite a file
    // that may be intact.
    not_read_ = true;
    return {};
  }
  // An empty optional is no error. Neither flag is set, so the next save may write the file.
  if (!*bytes) return {};
  std::string_view text = **bytes;
  // The mark is not part of the JSON text, so it is taken off before parsing.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto document = common::json::parse(text);
  Report report;
  std::optional<Settings> settings;
  if (document) settings = read_settings(*document, report);
  // Covers both a text that does not parse and one that parses but is no settings document; the
  // log line tells them apart by `document`.
  if (!settings) {
    log_event(Level::Warn, kTarget, "settings file is not settings, defaults used; kept as .bak at the next save",
              field("path", path_.string()),
              field("error", document ? std::string("not an object or array") : document.error().chain()));
    // Keeps the bytes as they were read, byte order mark included. They are moved only now because
    // `text` views them.
    unreadable_ = std::move(**bytes);
    return {};
  }
  for (const auto& line : report.lines) {
    log_event(Level::Warn, kTarget, "setting fell back to its default", field("member", line));
  }
  return std::move(*settings);
}

common::Result<platform::StagedFile> SettingsFile::stage(const Settings& settings) {
  // Checked first, before the disk is touched.
  if (not_read_) return common::Error("the settings file could not be read at start");
  std::error_code error;
  const auto status = std::filesystem::status(path_, error);
  // Refuses only a file that exists without the owner's write permission. If there is no file, or
  // its status cannot be read, saving goes on.
  if (!error && std::filesystem::exists(status) &&
      (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
    return common::Error("the settings file is read-only");
  }
  // The backup has to succeed before the new text is staged. The kept bytes are released only
  // afterwards, so a failed backup is tried again at the next save, and a successful one is made
  // once.
  if (unreadable_) {
    KV_TRY_CTX(platform::write_backup(path_, *unreadable_), "keeping the unreadable settings file");
    unreadable_.reset();
  }
  std::vector<std::string> dropped;
  const std::string text = serialize(settings, dropped);
  for (const auto& member : dropped) {
    log_event(Level::Warn, kTarget, "path is not UTF-8 text, written as null", field("member", member));
  }
  // The new text is only prepared here; the settings file takes it when the caller commits.
  return platform::stage(path_, text);
}

void SettingsFile::save(const Settings& settings) {
  auto staged = stage(settings);
  // A failure to stage and a failure to commit end in the same status, so both are logged below
  // and neither reaches the caller.
  common::Status written = staged ? staged->commit() : common::Status(std::move(staged).error());
  if (!written) {
    log_event(Level::Warn, kTarget, "settings not saved", field("path", path_.string()),
              field("error", written.error().chain()));
  }
}

}  // namespace style_editor
