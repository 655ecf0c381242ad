#include "song-engine/player.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace song_engine {

namespace {

using engine::event::BlockEvent;

// The order in which a chase sends what it gathered on a track.
constexpr auto CHASE_ORDER = [] {
  std::array<u8, 113> order{};
  std::size_t n = 0;
  order[n++] = 0;
  order[n++] = 32;
  order[n++] = SongData::PROGRAM;
  for (u8 c = 1; c <= 119; ++c) {
    const bool skipped = c == 6 || c == 32 || c == 38 || (c >= 64 && c <= 69) || (c >= 96 && c <= 101);
    if (!skipped) order[n++] = c;
  }
  for (u8 c : {101, 100, 6, 38}) order[n++] = c;
  order[n++] = SongData::BEND;
  order[n++] = SongData::PRESSURE;
  return order;
}();

}  // namespace

Player::Player(const SongRings& rings)
    : commands_(rings.commands),
      returned_(rings.returned),
      midi_out_(rings.midi_out),
      recording_(rings.recording),
      status_(rings.status) {
  for (u8 track = 0; track < 16; ++track) routes_[track] = {true, 0, track};
}

Player::~Player() = default;

std::pair<SongControl, Player> player() {
  SongRings rings;
  return {SongControl(rings), Player(rings)};
}

void Player::render_block(std::size_t frames, double sample_rate, engine::event::EventSink sink) {
  sink_ = &sink;
  frames_ = frames;
  rate_ = sample_rate;
  while (auto message = commands_->pop()) apply(*message);
  block_.rendered = false;
  if (!count_in(frames)) playback(frames);
  publish();
  sink_ = nullptr;
}

void Player::apply(ToPlayer& message) {
  using namespace to_player;
  switch (message.index()) {
    case 0: start_recording(RECORD_WHOLE, std::get<RecordWhole>(message)); break;
    case 1: {
      const auto& m = std::get<RecordPunch>(message);
      start_recording(RECORD_PUNCH, RecordWhole{m.punch_in, m.punch_out, m.armed, m.replace, m.right_track,
                                                m.left_track, m.count_in_bars});
      break;
    }
    case 2:
    case 6:
      if (playing_ || count_in_left_ > 0 || recording()) stop(0);
      break;
    case 3:
      if (playing_) stop(0);
      position_ = 0;
      next_ = {};
      take_data(std::move(std::get<Load>(message).data));
      break;
    case 4:
      take_data(std::move(std::get<Update>(message).data));
      next_ = data_ ? data_->first_at(position_) : SongData::Cursors{};
      release_replaced_notes();
      break;
    case 5:
      if (count_in_left_ > 0 || !data_ || playing_) break;
      start_playing();
      break;
    case 7: locate(std::get<Locate>(message).tick, 0); break;
    case 8: {
      const auto& m = std::get<SetLoop>(message);
      loop_ = {m.present != 0, m.start, m.end};
      break;
    }
    case 9: {
      const double factor = std::get<TempoFactor>(message).factor;
      if (std::isfinite(factor)) tempo_factor_ = std::clamp(factor, 0.1, 10.0);
      break;
    }
    case 10: {
      const auto& m = std::get<to_player::Route>(message);
      if (m.track < 16) set_route(m.track, {m.routed != 0, m.slot, u8(m.channel & 0x0F)});
      break;
    }
    case 11: set_mutes(std::get<Mutes>(message).mask); break;
    case 12: {
      const auto& m = std::get<Send>(message);
      // Channel messages only: a system status has no channel to put the route's into.
      if (m.track > 15 || !routes_[m.track].routed || m.status < 0x80 || m.status >= 0xF0) break;
      emit(output_of(m.track), 0, m.status & 0xF0, m.data1 & 0x7F, m.data2 & 0x7F);
      break;
    }
    case 13: {
      const auto& m = std::get<Transpose>(message);
      drum_mask_ = m.drum_mask;
      transpose_ = m.semitones;
      break;
    }
    case 14: style_with_song_ = std::get<StyleWithSong>(message).on != 0; break;
    case 16: set_metronome(std::get<to_player::Metronome>(message)); break;
    case 17: step_mode_ = std::get<StepMode>(message).on != 0; break;
    case 18: step_triggers_ = std::get<StepTriggers>(message).triggers; break;
    case 19: {
      const u8 slot = std::get<LearnTrigger>(message).slot;
      learning_ = slot < step_triggers_.size() ? slot : NOT_LEARNING;
      break;
    }
    default: break;
  }
}

void Player::take_data(std::unique_ptr<SongData> data) {
  std::unique_ptr<SongData> old = std::exchange(data_, std::move(data));
  if (!old) return;
  // Only the GUI thread frees: with the return ring full the old data is abandoned.
  if (returned_->free_slots() > 0) returned_->push(std::move(old));
  else (void)old.release();
}

// A held note keeps sounding only when the next note event of its track and key in the new data is its release.
void Player::release_replaced_notes() {
  for (u8 track = 0; track < 16; ++track) {
    if (held_keys_[track] == 0) continue;
    for (u8 key = 0; key < 128; ++key) {
      if (held_[track][key].count == 0) continue;
      bool released_later = false;
      if (data_) {
        const TrackData& part = data_->track(track);
        const auto list = part.note_events(key);
        const auto at = std::lower_bound(list.begin(), list.end(), next_[track]);
        released_later = at != list.end() && part.events[*at].release();
      }
      if (!released_later) release_note(track, key, 0);
    }
  }
}

bool Player::count_in(std::size_t frames) {
  if (count_in_left_ <= 0 || frames == 0 || !(rate_ > 0)) return false;
  if (!data_) {
    count_in_left_ = 0;
    return false;
  }
  const double ticks_per_sample = ticks_per_sample_at(position_);
  const BarGrid grid = data_->grid_at(position_);
  const double block_ticks = double(frames) * ticks_per_sample;
  if (block_ticks < count_in_left_) {
    // The count-in runs on its own time line, from 0 to its total.
    const double from = count_in_total_ - count_in_left_;
    clicks(BarGrid{0, grid.bar, grid.beat}, from, from + block_ticks, 0.0, ticks_per_sample);
    count_in_left_ -= block_ticks;
    return true;
  }
  count_in_left_ = 0;
  // The count-in's last click ends here unless the metronome goes on clicking through the take.
  if (metronome_.during_recording == 0) end_click(0);
  if (!playing_) start_playing();
  if (!take_started_) begin_take();
  return false;
}

void Player::start_playing() {
  if (position_ >= double(data_->end_tick) && !recording()) position_ = 0;
  if (loop_.active() && position_ >= double(loop_.end)) position_ = double(loop_.start);
  next_ = data_->first_at(position_);
  playing_ = true;
  chase(0);
}

// The block in segments cut at tempo changes, the song end and the loop end. A loop wrap is one more segment
// of the same block: the samples done carry on exactly, and the segment budget counts wraps too.
void Player::playback(std::size_t frames) {
  if (!(rate_ > 0) || frames == 0 || !playing_) return;
  if (!data_) {
    playing_ = false;
    return;
  }
  block_ = {position_, ticks_per_sample_at(position_), pass_, true};
  const bool limited = !recording();
  const double limit = double(data_->end_tick);
  const double whole = double(frames) - 0.000000001;
  double done = 0;
  for (std::size_t segment = 0; segment < MAX_SEGMENTS; ++segment) {
    const double ticks_per_sample = ticks_per_sample_at(position_);
    ticks_per_sample_ = ticks_per_sample;
    const double start = position_;
    // The block's end from the samples played since the position was last set at this rate, so that rounding
    // does not add up over the blocks of a long song.
    if (start != anchor_.reached || ticks_per_sample != anchor_.ticks_per_sample)
      anchor_ = {start, 0.0, ticks_per_sample, start};
    const double by_samples = anchor_.tick + (anchor_.samples + (double(frames) - done)) * ticks_per_sample;
    double end = std::min(by_samples, double(data_->next_tempo_change(start)));
    // A limit or loop end on the next block's first sample (rounding put it inside this one) belongs to that block.
    const auto in_next_block = [&](double tick) {
      return done + (tick - start) / ticks_per_sample + 0.000001 >= double(frames);
    };
    bool at_limit = false;
    if (limited && end >= limit && !(end == by_samples && start < limit && in_next_block(limit))) {
      end = std::max(limit, start);
      at_limit = true;
    }
    const bool wraps = loop_.active() && start < double(loop_.end) && end >= double(loop_.end);
    const bool wrap_ends_block = wraps && in_next_block(double(loop_.end));
    if (wraps) end = double(loop_.end);
    const bool ends_block = !wraps && !at_limit && end == by_samples;

    if (metronome_.during_recording != 0 && recording())
      clicks(data_->grid_at(start), start, end, done, ticks_per_sample);
    // An event that falls on the next block's first sample (rounding put it below the segment end) waits for it.
    for (u8 track; (track = data_->next_track(next_)) < 16; ++next_[track]) {
      const SongEv& e = data_->track(track).events[next_[track]];
      if (!(double(e.tick) < end)) break;
      const double at = done + (double(e.tick) - start) / ticks_per_sample;
      if (ends_block && at + 0.000001 >= double(frames)) break;
      play(offset_at(at), e);
    }
    if (ends_block) {
      anchor_.samples += double(frames) - done;
      done = double(frames);
    } else {
      done += (end - start) / ticks_per_sample;
      anchor_ = {end, 0.0, ticks_per_sample, end};
    }
    position_ = end;
    anchor_.reached = end;

    if (wraps) {
      if (recording()) ++pass_;
      locate(loop_.start, offset_at(done));
      if (wrap_ends_block) done = double(frames);
    } else if (at_limit) {
      const u32 offset = offset_at(done);
      for (u8 track; (track = data_->next_track(next_)) < 16; ++next_[track])
        play(offset, data_->track(track).events[next_[track]]);
      stop(offset);
      position_ = 0;
      next_ = {};
      return;
    }
    if (done >= whole) return;
  }
}

void Player::play(u32 offset, const SongEv& event) {
  const u8 track = event.track & 0x0F;
  const Route& route = routes_[track];
  Held& held = held_[track][event.data1 & 0x7F];
  switch (event.kind()) {
    case 0x80:
    case 0x90: {
      if (event.release()) {
        if (held.count == 0) return;
        const Held was = held;
        if (held.count == 1) release_entry(track, event.data1 & 0x7F);
        else --held.count;
        if (was.output != NO_OUTPUT) emit(was.output, offset, 0x80, was.key, event.data2);
        return;
      }
      if ((mutes_ >> track & 1) != 0 || replaces(track, event.tick) || !route.routed) return;
      const int key = event.data1 + (is_drum(track) ? 0 : transpose_);
      if (key < 0 || key > 127) return;
      const u16 output = output_of(track);
      if (held.count == 0 || (held.output == output && held.key == key)) {
        if (held.count == 0) ++held_keys_[track];
        if (held.count < 255) ++held.count;
      } else {
        for (u8 n = 0; n < held.count; ++n) emit(held.output, offset, 0x80, held.key, 0);
        held.count = 1;
      }
      held.output = output;
      held.key = u8(key);
      emit(output, offset, 0x90, u8(key), event.data2);
      return;
    }
    case 0xA0:
      if (held.count > 0 && held.output != NO_OUTPUT) emit(held.output, offset, 0xA0, held.key, event.data2);
      return;
    default:
      if (route.routed) send_control(track, offset, event.kind(), event.data1, event.data2);
      return;
  }
}

// Whether recording with replace holds back the note-ons of an armed track at this tick.
bool Player::replaces(u8 track, u64 tick) const {
  if (!recording() || !record_.replace || (record_.armed >> track & 1) == 0) return false;
  return record_.mode == RECORD_WHOLE || in_punch(tick);
}

// A jump while playing lets go of what the tracks hold before the chase: notes, pedals and bent wheels.
void Player::locate(u64 tick, u32 offset) {
  if (playing_) {
    release_held(offset);
    for (u8 track = 0; track < 16; ++track) release_controls(track, offset);
  }
  position_ = double(tick);
  next_ = data_ ? data_->first_at(position_) : SongData::Cursors{};
  if (playing_) chase(offset);
}

void Player::stop(u32 offset) {
  release_held(offset);
  // Every routed track's sustain comes up, whatever playback knows of it.
  for (u8 track = 0; track < 16; ++track)
    if (routes_[track].routed) release_controls(track, offset, true);
  end_click(offset);
  playing_ = false;
  count_in_left_ = 0;
  if (recording()) end_take();
  take_started_ = false;
}

// The last value of every controller, program, pressure and bend before the next event, sent per routed track.
// Pedals, switches, data increments and non-registered parameters are not chased.
void Player::chase(u32 offset) {
  if (!data_) return;
  for (u8 track = 0; track < 16; ++track) {
    if (!routes_[track].routed) continue;
    const TrackData& part = data_->track(track);
    for (const u8 kind : CHASE_ORDER) {
      const auto list = part.chase_events(kind);
      const auto after = std::lower_bound(list.begin(), list.end(), next_[track]);
      if (after == list.begin()) continue;
      const SongEv& e = part.events[*(after - 1)];
      send_control(track, offset, e.kind(), e.data1, e.data2);
    }
  }
}

// Clicks on the beats in [from, to) of the grid, the bar's first beat accented. Never two on one sample.
void Player::clicks(const BarGrid& grid, double from, double to, double done, double ticks_per_sample) {
  if (metronome_.enabled == 0) return;
  const u8 track = metronome_.track & 0x0F;
  const double origin = double(grid.tick), beat = double(grid.beat), bar = double(grid.bar);
  // Beats from the first at or after `from` to the first at or after `to`, with one tolerance for both ends, so
  // that consecutive spans share out the beats exactly.
  const double last = std::ceil((to - origin) / beat - 0.000000001);
  for (double k = std::ceil((from - origin) / beat - 0.000000001);;) {
    const double tick = origin + k * beat;
    if (!(k < last)) return;
    const u32 offset = offset_at(done + (tick - from) / ticks_per_sample);
    end_click(offset);
    if (!routes_[track].routed) return;
    const double bars = (tick - origin) / bar;
    const double fraction = bars - std::floor(bars);
    const u8 key = (fraction < 0.000001 || fraction > 0.999999 ? metronome_.accent_key : metronome_.key) & 0x7F;
    click_ = {true, output_of(track), key};
    emit(click_.output, offset, 0x90, key, std::max<u8>(metronome_.velocity & 0x7F, 1));
    const double next_sample = from + (double(offset) + 1 - done) * ticks_per_sample;
    k = std::max(k + 1, std::ceil((next_sample - origin) / beat - 0.000000001));
  }
}

void Player::end_click(u32 offset) {
  if (click_.sounding && click_.output != NO_OUTPUT) emit(click_.output, offset, 0x80, click_.key, 0);
  click_.sounding = false;
}

void Player::release_note(u8 track, u8 key, u32 offset) {
  const Held held = held_[track][key];
  if (held.output != NO_OUTPUT)
    for (u8 n = 0; n < held.count; ++n) emit(held.output, offset, 0x80, held.key, 0);
  release_entry(track, key);
}

void Player::release_entry(u8 track, u8 key) {
  if (held_[track][key].count > 0 && held_keys_[track] > 0) --held_keys_[track];
  held_[track][key] = Held{};
}

void Player::release_track(u8 track, u32 offset) {
  if (held_keys_[track] == 0) return;
  for (u8 key = 0; key < 128; ++key)
    if (held_[track][key].count > 0) release_note(track, key, offset);
}

void Player::release_held(u32 offset) {
  for (u8 track = 0; track < 16; ++track) release_track(track, offset);
}

void Player::release_controls(u8 track, u32 offset, bool sustain_anyway) {
  const u16 output = output_of(track);
  controls_[track].release([&](u8 kind, u8 data1, u8 data2) { emit(output, offset, kind, data1, data2); },
                           sustain_anyway);
}

// A controller, program, pressure or bend of a track, sent through its route.
void Player::send_control(u8 track, u32 offset, u8 kind, u8 data1, u8 data2) {
  controls_[track].follow(kind, data1, data2);
  emit(output_of(track), offset, kind, data1, data2);
}

// A track sent elsewhere lets go of its pedals and wheel where they were; its notes end where they began.
void Player::set_route(u8 track, const Route& route) {
  const Route& was = routes_[track];
  if (was.routed == route.routed && was.slot == route.slot && was.channel == route.channel) return;
  release_controls(track, 0);
  routes_[track] = route;
}

void Player::set_mutes(u16 mask) {
  const u16 newly = mask & ~mutes_;
  mutes_ = mask;
  for (u8 track = 0; track < 16; ++track) {
    if ((newly >> track & 1) == 0) continue;
    release_track(track, 0);
    release_controls(track, 0);
  }
}

void Player::set_metronome(const to_player::Metronome& m) {
  const auto& was = metronome_;
  if (m.enabled == 0 || was.enabled == 0 || m.track != was.track || m.accent_key != was.accent_key ||
      m.key != was.key || m.velocity != was.velocity)
    end_click(0);
  metronome_ = m;
}

u16 Player::output_of(u8 track) const {
  const Route& route = routes_[track & 0x0F];
  return u16(route.channel | route.slot << 8);
}

void Player::emit(u16 output, u32 offset, u8 kind, u8 data1, u8 data2) {
  ++sent_;
  if (sink_ != nullptr) (*sink_)(output >> 8, BlockEvent{offset, u8(kind | (output & 0x0F)), data1, data2});
}

double Player::ticks_per_sample_at(double position) const {
  const double ppq = std::max<u32>(data_ ? data_->ppq : 480, 1);
  const double micros = data_ ? data_->tempo_at(position) : 500000;
  return ppq * (60000000.0 / micros) * tempo_factor_ / (rate_ * 60.0);
}

u32 Player::offset_at(double samples) const {
  const double x = std::clamp(samples + 0.000001, 0.0, 4294967295.0);
  const u32 offset = u32(x);
  return frames_ > 0 ? std::min<u32>(offset, u32(std::min<std::size_t>(frames_ - 1, 0xFFFFFFFF))) : 0;
}

double Player::tempo_bpm() const {
  if (!data_) return 120.0 * tempo_factor_;
  return 60000000.0 / double(data_->tempo_at(position_)) * tempo_factor_;
}

void Player::count_lost(u64 count) {
  if (count > 0) status_->lost.fetch_add(count, std::memory_order_relaxed);
}

void Player::publish() {
  auto& s = *status_;
  constexpr auto relaxed = std::memory_order_relaxed;
  s.learning.store(learning_ == NOT_LEARNING ? SongStatus::NOT_LEARNING : learning_, relaxed);
  s.recording.store(recording(), relaxed);
  s.pass.store(pass_, relaxed);
  u32 beats = 0;
  if (data_ && count_in_left_ > 0)
    beats = u32(std::min(std::ceil(count_in_left_ / double(data_->grid_at(position_).beat)), 4294967295.0));
  s.count_in_beats.store(beats, relaxed);
  s.playing.store(playing_, relaxed);
  s.position.store(position_ > 0 ? u64(std::min(position_, 1.8e19)) : 0, relaxed);
  s.tempo.store(tempo_bpm(), relaxed);
  u16 activity = 0;
  for (u8 track = 0; track < 16; ++track)
    if (held_keys_[track] > 0) activity |= u16(1u << track);
  s.activity.store(activity, relaxed);
  if (sent_ > 0) s.sent.fetch_add(std::exchange(sent_, 0), relaxed);
  count_lost(std::exchange(lost_, 0));
}

}  // namespace song_engine
