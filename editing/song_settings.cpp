/*
 * Moves the song editor's choices between memory and JSON. Reading goes member by member into the
 * caller's record, while writing emits one object with the same keys in the same order. A member
 * added to the record needs a line in both functions, under the same key, or its value is lost
 * between sessions. The bindings are handled apart from the plain members because they have their
 * own reader and default list.
 */
#include "editing/song_settings.h"

namespace style_editor::song {

using common::json::Value;
using settings_json::Lenient;

std::vector<BindingConfig> default_bindings() {
  std::vector<BindingConfig> bindings;
  // Entry 0 gets channel 1 and entry 15 channel 16, so each song track starts on the channel of
  // its own number.
  for (std::size_t t = 0; t < kSongBindings; ++t) bindings.push_back({1, std::uint8_t(t + 1)});
  return bindings;
}

common::Status settings_read(const Value& v, SongSettings& out, const Where& at) {
  // A fresh record supplies the default bindings, whatever `out` held before the call.
  const SongSettings defaults;
  return Lenient(v, at, "struct SongSettings")
      .field("last_file", out.last_file)
      .custom(
          "bindings",
          [&](const Value& list, const Where& here) {
            // The defaults go along as the list to fall back on; the second callback puts the
            // whole default list back instead.
            return read_bindings(list, out.bindings, here, defaults.bindings);
          },
          [&] { out.bindings = defaults.bindings; })
      .field("link_style", out.link_style)
      .field("save_format", out.save_format)
      .field("transpose", out.transpose)
      .field("follow_main_transpose", out.follow_main_transpose)
      .field("armed", out.armed)
      .field("right", out.right)
      .field("left", out.left)
      .field("count_in", out.count_in)
      .field("replace", out.replace)
      .field("metronome", out.metronome)
      .field("metro_track", out.metro_track)
      .field("metro_accent", out.metro_accent)
      .field("metro_key", out.metro_key)
      .field("punch", out.punch)
      .field("punch_in", out.punch_in)
      .field("punch_out", out.punch_out)
      .field("auto_quant", out.auto_quant)
      .field("step", out.step)
      .field("chord_auto", out.chord_auto)
      .field("step_chords", out.step_chords)
      .field("step_section", out.step_section)
      .read();
}

void write_song_settings(common::json::Writer& w, const SongSettings& song, std::vector<std::string>& dropped) {
  w.begin_object();
  w.key("last_file");
  // Only the path can fail to be written; its full name, with the "song." prefix, is reported so
  // that the caller can tell which setting was lost.
  if (!write_file_path(w, song.last_file)) dropped.push_back("song.last_file");
  w.member("bindings", song.bindings);
  w.member("link_style", song.link_style);
  w.member("save_format", song.save_format);
  w.member("transpose", song.transpose);
  w.member("follow_main_transpose", song.follow_main_transpose);
  w.member("armed", song.armed);
  w.member("right", song.right);
  w.member("left", song.left);
  w.member("count_in", song.count_in);
  w.member("replace", song.replace);
  w.member("metronome", song.metronome);
  w.member("metro_track", song.metro_track);
  w.member("metro_accent", song.metro_accent);
  w.member("metro_key", song.metro_key);
  w.member("punch", song.punch);
  w.member("punch_in", song.punch_in);
  w.member("punch_out", song.punch_out);
  w.member("auto_quant", song.auto_quant);
  w.member("step", song.step);
  w.member("chord_auto", song.chord_auto);
  w.member("step_chords", song.step_chords);
  w.member("step_section", song.step_section);
  w.end_object();
}

}  // namespace style_editor::song
