// The per-frame pump: what the players send back, song takes, step input, learned triggers, the follow settings
// (sent only when they differ from what the player last accepted) and the keyboard.

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <variant>

#include "engine/queue.h"
#include "song-engine/song_data.h"
#include "style-editor/player_messages.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace sp = song_engine::to_player;
namespace st = style_engine::to_player;

namespace {

// What the song player follows, computed once per frame.
struct SongFollow {
  // Bit t stands for track t in both masks; the drum mask starts with bit 9, the tenth track.
  std::uint16_t mutes = 0;
  song::SentLoop loop;
  std::int8_t transpose = 0;
  std::uint16_t drums = 0x0200;
};

SongFollow song_follow(song::SongState& song, const song::SongSettings& settings) {
  SongFollow out;
  // With a solo set, every track outside it is muted, and a soloed track that is itself muted
  // stays silent. Mutes 0x0001 and solos 0x0003 give 0xFFFD, so only track 1 sounds.
  out.mutes = std::uint16_t(song.mutes | (song.solos != 0 ? ~song.solos : 0));
  out.loop = song::player_loop(song);
  const int global = settings.follow_main_transpose ? midi::TRANSPOSE.load(std::memory_order_relaxed) : 0;
  // The sum is limited, not each part: 20 and 12 give 24.
  out.transpose = std::int8_t(std::clamp(int(settings.transpose) + global, -24, 24));
  if (song.song)
    for (std::size_t t = 0; t < 16; ++t) {
      const auto& setup = song::song_facts(song).setups[t];
      // A bank MSB of 126 or 127 adds the track to the drum mask. Bit 9 is never cleared here,
      // whatever voice that track has.
      if (setup.voice && setup.voice->msb >= 126) out.drums |= std::uint16_t(1u << t);
    }
  return out;
}

// How long after its start a take is first watched, and how long the player may then be seen not running it.
constexpr std::chrono::milliseconds kTakeWatch{500};

void send_song_follow(song::SongState& song, const SongFollow& follow, bool pointer_held) {
  auto& control = *song.control;
  // Here and below, the sent value is updated only when the send succeeds, so a refused message is
  // tried again next frame.
  if (song.sent_mutes != follow.mutes && control.send(sp::Mutes{follow.mutes})) song.sent_mutes = follow.mutes;

  // Two levels of optional: the outer one is empty until something was accepted, the inner one is
  // empty for no loop. A first frame without a loop thus still sends one message that switches it
  // off.
  const bool loop_changed = !song.sent_loop || (*song.sent_loop ? *song.sent_loop != follow.loop : follow.loop.has_value());
  if (loop_changed) {
    const auto [start, end] = follow.loop.value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
    if (control.send(sp::SetLoop{follow.loop.has_value(), start, end})) song.sent_loop = follow.loop;
  }

  // Compared as a pair because both values travel in one message.
  const std::pair transpose{follow.transpose, follow.drums};
  if (song.sent_song_transpose != transpose && control.send(sp::Transpose{follow.drums, follow.transpose}))
    song.sent_song_transpose = transpose;

  // Edits made while the pointer is held reach the player as one copy after release. `changed`
  // stays set until the player accepts it.
  if (song.song && song.changed && !pointer_held && control.update(song.player_copy()))
    song.changed = false;
}

}  // namespace


void StyleEditor::handle_keys(platform::FrameInput& input) {
  pointer_held = input.pointer_held;
  const auto now = clock();
  // 1. Values computed first; the preview's note-off.
  const SongFollow follow = song_follow(song, settings.song);
  if (song.preview && now >= song.preview->deadline) song.release_preview();

  if (song.control) {
    // 2-3. Returned song data is freed; recording messages split into the take's and the step input's.
    std::vector<song_engine::RecMsg> steps;
    // Must run before take_abandoned, so that a take end already waiting in the queue wins over
    // the timeout.
    bool take_ended = receive_song_messages(steps);
    // A take the player does not run (a record message it refused, a take end lost on a full ring) ends here
    // with what arrived, as a take without its end.
    if (!take_ended && song.take && take_abandoned(now)) {
      song.control->send(sp::RecordStop{});
      take_ended = true;
    }
    keep_step_sessions_alive();
    for (const auto& message : steps) step_message(message);
    // The frame that finishes a take sends no follow settings; the comparison is made again next
    // frame.
    if (take_ended)
      finish_song_take();
    else
      send_song_follow(song, follow, input.pointer_held);
  }

  send_style_follow();
  collect_style_replies();
  handle_pc_keys(input);
  // Settings are not flushed while the pointer is held, so a drag does not write at each step.
  if (!pointer_held) flush_settings();
}

bool StyleEditor::receive_song_messages(std::vector<song_engine::RecMsg>& steps) {
  song.control->drain();
  bool take_ended = false;
  // The exchange empties the received list, so no message is handled twice.
  for (auto& message : std::exchange(song.control->received, {})) {
    if (!song_engine::is_take_message(message)) {
      steps.push_back(message);
      continue;
    }
    // Take messages that come without an open take are dropped.
    if (!song.take) continue;
    take_ended = take_ended || std::holds_alternative<song_engine::rec::TakeEnd>(message);
    song.take->messages.push_back(message);
  }
  return take_ended;
}

// Needs an open take and a song control. A take that never runs is given up about a second after
// its start: the idle time begins at the first frame past 500 ms and must itself last 500 ms.
// Seeing it run clears the idle time.
bool StyleEditor::take_abandoned(std::chrono::steady_clock::time_point now) {
  song::PendingTake& take = *song.take;
  const song_engine::SongStatus& status = song.control->status();
  // The count-in is part of running, or a long one would end the take before it records.
  const bool running = status.recording.load(std::memory_order_relaxed) ||
                       status.count_in_beats.load(std::memory_order_relaxed) > 0;
  if (running || now - take.started < kTakeWatch) {
    take.idle_since.reset();
    return false;
  }
  if (!take.idle_since) take.idle_since = now;
  return now - *take.idle_since >= kTakeWatch;
}

// A session lives only if its shown flag was set again since the last call; the flags are cleared
// here.
void StyleEditor::keep_step_sessions_alive() {
  if (song.step && !song_step_shown) {
    song.step.reset();
    // Step mode stays on while the other session is open. When both close in one frame, the first
    // message says 1 and the second 0.
    song.control->send(sp::StepMode{std::uint8_t(style_step.has_value())});
  }
  song_step_shown = false;
  if (style_step && !step_bar_shown) {
    style_step.reset();
    song.control->send(sp::StepMode{std::uint8_t(song.step.has_value())});
  }
  step_bar_shown = false;
}

void StyleEditor::send_style_follow() {
  // Both requests last one frame and are taken even without a style player, so an old one cannot
  // take effect later. With no request the mutes fall back to 0.
  const std::optional<std::uint8_t> requested = std::exchange(keys_part, std::nullopt);
  const std::uint8_t mutes = std::exchange(part_mutes, std::nullopt).value_or(0);
  if (!style_control) return;
  const bool keys_changed = !sent_keys_part || *sent_keys_part != requested;
  // Without a request the flag is 0 and 8 only fills the part field.
  if (keys_changed && style_control->send(st::RightHandPart{std::uint8_t(requested.has_value()), requested.value_or(8)}))
    sent_keys_part = requested;
  if (sent_part_mutes != mutes && style_control->send(st::PartMutes{mutes})) sent_part_mutes = mutes;
  const std::int32_t transpose = midi::TRANSPOSE.load(std::memory_order_relaxed);
  if (sent_transpose != transpose && style_control->send(st::Transpose{std::int8_t(transpose)}))
    sent_transpose = transpose;
}

void StyleEditor::collect_style_replies() {
  if (!style_control) return;
  style_control->collect_garbage();
  const auto learned = std::exchange(style_control->learned, {});
  for (const auto& [action, trigger] : learned) {
    const TriggerConfig stored = convert::stored_trigger(trigger);
    // A trigger belongs to one action: learning it again elsewhere removes the earlier entry. The
    // settings are saved once, after all replies.
    std::erase_if(settings.midi, [&](const auto& entry) { return entry.second == stored; });
    settings.midi[action.key()] = stored;
    messages.push_back("Стиль: " + action.label() + " ← " + trigger.label());
  }
  if (!learned.empty()) save_settings();
  take_acmp_switch();
  take_recorded_notes();
}

void StyleEditor::take_acmp_switch() {
  const auto switched = std::exchange(style_control->acmp_switched, std::nullopt);
  if (!switched) return;
  // The count is taken before the early return, so it advances even when the switch leaves the
  // setting as it was. The caller has checked `style_control`.
  acmp_switches = switched->count;
  if (settings.input.acmp == switched->on) return;
  settings.input.acmp = switched->on;
  save_settings();
}

}  // namespace style_editor
