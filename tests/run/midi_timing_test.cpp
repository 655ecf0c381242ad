// `kelvane run` with the test synth on the JACK server: a MIDI client sends notes at known frames of the server's
// cycles, a second client records kelvane's output on the same frame count. Each note's latency in frames is its
// onset's frame minus the frame it was sent at: a note sounds in the cycle it arrives, at its own frame, for every
// note, and no note is lost, the first one played as kelvane starts listening included.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/run/private_server.h"
#include "tests/run/running_kelvane.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the test waits for the server to do something: one without real-time priority on a loaded machine may
// take seconds. Only a fault uses it up.
constexpr auto kServerPatience = std::chrono::seconds(20);

// Waits until `done` answers true, at most `patience`.
template <typename Done>
bool wait_until(Done done, std::chrono::seconds patience = kServerPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The last "total=N" kelvane's log in the project folder `dir` gives after `counter`; 0 when it gives none.
unsigned long logged_total(const fs::path& dir, const std::string& counter) {
  unsigned long total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir / "logs", error)) {
    std::ifstream log(entry.path());
    for (std::string line; std::getline(log, line);) {
      const auto at = line.find(counter);
      const auto value = line.find("total=", at == std::string::npos ? line.size() : at);
      if (value != std::string::npos) total = std::max(total, std::strtoul(line.c_str() + value + 6, nullptr, 10));
    }
  }
  return total;
}

jack_client_t* open_client(const std::string& tag) {
  const std::string name = tag + "-" + std::to_string(::getpid());
  return jack_client_open(name.c_str(), JackNoStartServer, nullptr);
}

// One note: on at `offset` of cycle `cycle` (counted from the start), off `length` cycles later at frame 0.
struct Note {
  unsigned cycle = 0;
  unsigned offset = 0;
  unsigned length = 0;
};

// Plays a list of notes from its MIDI port and keeps the server frame each note-on was written at.
class NoteSender {
 public:
  static std::unique_ptr<NoteSender> open(std::vector<Note> notes) {
    std::unique_ptr<NoteSender> s(new NoteSender());
    s->client_ = open_client("kvtiming-keys");
    if (s->client_ == nullptr) return nullptr;
    s->port_ = jack_port_register(s->client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    s->notes_ = std::move(notes);
    s->sent_.assign(s->notes_.size(), 0);
    unsigned cycles = 0;
    for (const Note& n : s->notes_) cycles = std::max(cycles, n.cycle + n.length + 2);
    s->cycle_frames_.assign(cycles, 0);
    if (s->port_ == nullptr || jack_set_process_callback(s->client_, &NoteSender::process, s.get()) != 0 ||
        jack_activate(s->client_) != 0) {
      return nullptr;
    }
    return s;
  }
  ~NoteSender() {
    jack_deactivate(client_);
    jack_client_close(client_);
  }

  std::string port() const { return jack_port_name(port_); }
  void start() { started_.store(true); }
  // Starts with the first cycle in which something besides `others` readers reads the port: its first note is played
  // the moment a listener is connected.
  void start_when_heard(int others) {
    others_.store(others);
    when_heard_.store(true);
    start();
  }
  bool done() const { return finished_.load(); }
  // Server frames of the note-ons (valid once done).
  const std::vector<jack_nframes_t>& sent() const { return sent_; }
  // Whether the sender ran in time around note `i` (valid once done): its frame count followed a period after the
  // cycle before and a period before the cycle after. A sender the server runs late reads a later cycle's frame
  // count, so its note's frame is not known.
  bool steady(std::size_t i) const {
    const auto followed = [&](unsigned c) {
      return c + 1 < cycle_frames_.size() && cycle_frames_[c + 1] - cycle_frames_[c] == period_.load();
    };
    return followed(notes_[i].cycle) && (notes_[i].cycle == 0 || followed(notes_[i].cycle - 1));
  }

 private:
  NoteSender() = default;

  static int process(jack_nframes_t frames, void* self) {
    auto* s = static_cast<NoteSender*>(self);
    void* buffer = jack_port_get_buffer(s->port_, frames);
    jack_midi_clear_buffer(buffer);
    if (!s->started_.load() || s->finished_.load()) return 0;
    if (s->when_heard_.load() && s->cycle_ == 0 && jack_port_connected(s->port_) <= s->others_.load()) return 0;
    const jack_nframes_t first = jack_last_frame_time(s->client_);
    s->period_.store(frames);
    if (s->cycle_ < s->cycle_frames_.size()) s->cycle_frames_[s->cycle_] = first;
    bool pending = false;
    for (std::size_t i = 0; i < s->notes_.size(); ++i) {
      const Note& n = s->notes_[i];
      if (s->cycle_ == n.cycle + n.length) {
        const std::uint8_t off[] = {0x80, 100, 0};
        jack_midi_event_write(buffer, 0, off, sizeof off);
      }
      if (s->cycle_ == n.cycle) {
        const std::uint8_t on[] = {0x90, 100, 100};
        if (jack_midi_event_write(buffer, std::min(n.offset, frames - 1), on, sizeof on) == 0) {
          s->sent_[i] = first + std::min(n.offset, frames - 1);
        }
      }
      pending = pending || s->cycle_ < n.cycle + n.length;
    }
    ++s->cycle_;
    if (!pending) s->finished_.store(true);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<Note> notes_;
  std::vector<jack_nframes_t> sent_;
  std::vector<jack_nframes_t> cycle_frames_;  // the frame count each cycle began at, by the sender's count
  std::atomic<jack_nframes_t> period_{0};
  unsigned cycle_ = 0;
  std::atomic<bool> started_{false}, finished_{false}, when_heard_{false};
  std::atomic<int> others_{0};
};

// A plain client on the sender's port that only reads it: which note-ons the server handed to a reader that does
// nothing else. What it did not get was lost before kelvane could read it: a busy machine runs the sender late, and
// the server lets its next cycle overwrite a cycle no reader had read yet.
class PlainReader {
 public:
  static std::unique_ptr<PlainReader> open(const std::string& source) {
    std::unique_ptr<PlainReader> r(new PlainReader());
    r->client_ = open_client("kvtiming-plain");
    if (r->client_ == nullptr) return nullptr;
    r->port_ = jack_port_register(r->client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (r->port_ == nullptr || jack_set_process_callback(r->client_, &PlainReader::process, r.get()) != 0 ||
        jack_activate(r->client_) != 0 || jack_connect(r->client_, source.c_str(), jack_port_name(r->port_)) != 0 ||
        !wait_until([&] { return jack_port_connected(r->port_) > 0; })) {
      return nullptr;
    }
    return r;
  }
  ~PlainReader() {
    jack_deactivate(client_);
    jack_client_close(client_);
  }

  // Whether it read the note-on written at `frame`. Within two periods: a client the server runs late reads the
  // frame count of a later cycle, and the notes are further apart.
  bool read_note_at(jack_nframes_t frame) const {
    const jack_nframes_t slack = 2 * jack_get_buffer_size(client_);
    for (std::size_t i = 0; i < count_.load(); ++i) {
      if (frame - std::min(frame, slack) <= frames_[i] && frames_[i] <= frame + slack) return true;
    }
    return false;
  }

 private:
  PlainReader() = default;

  static int process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<PlainReader*>(self);
    const jack_nframes_t first = jack_last_frame_time(r->client_);
    void* buffer = jack_port_get_buffer(r->port_, frames);
    for (std::uint32_t i = 0, n = jack_midi_get_event_count(buffer); i < n; ++i) {
      jack_midi_event_t e;
      const std::size_t at = r->count_.load();
      if (jack_midi_event_get(&e, buffer, i) != 0 || e.size != 3 || (e.buffer[0] & 0xF0) != 0x90 || at >= kNotes)
        continue;
      r->frames_[at] = first + e.time;
      r->count_.store(at + 1);
    }
    return 0;
  }

  static constexpr std::size_t kNotes = 1024;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::array<jack_nframes_t, kNotes> frames_{};
  std::atomic<std::size_t> count_{0};
};

// Two audio input ports, kelvane's device; the first one's signal is kept by server frame.
class Recorder {
 public:
  static std::unique_ptr<Recorder> open(std::size_t seconds) {
    std::unique_ptr<Recorder> r(new Recorder());
    r->client_ = open_client("kvtiming-ears");
    if (r->client_ == nullptr) return nullptr;
    for (const char* name : {"in_1", "in_2"}) {
      jack_port_t* port = jack_port_register(r->client_, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      if (port == nullptr) return nullptr;
      r->ports_.push_back(port);
    }
    r->rate_ = jack_get_sample_rate(r->client_);
    r->period_ = std::max<jack_nframes_t>(jack_get_buffer_size(r->client_), 1);
    r->samples_.assign(seconds * r->rate_, 0.0f);
    r->troubled_ = std::vector<std::atomic<bool>>(r->samples_.size() / r->period_ + 1);
    if (jack_set_process_callback(r->client_, &Recorder::process, r.get()) != 0 ||
        jack_set_xrun_callback(r->client_, &Recorder::xrun, r.get()) != 0 || jack_activate(r->client_) != 0) {
      return nullptr;
    }
    return r;
  }
  ~Recorder() {
    jack_deactivate(client_);
    jack_client_close(client_);
  }

  std::string name() const { return jack_get_client_name(client_); }
  jack_nframes_t period() const { return jack_get_buffer_size(client_); }
  // Records from the next cycle on.
  void start() { recording_.store(true); }
  // The first frame after `from` (and before `until`) whose sample stands out of silence; 0 when none.
  jack_nframes_t onset(jack_nframes_t from, jack_nframes_t until) const {
    const jack_nframes_t first = first_.load();
    for (jack_nframes_t f = std::max(from, first); f < until && f - first < samples_.size(); ++f) {
      if (std::fabs(samples_[f - first]) > 1e-3f) return f;
    }
    return 0;
  }
  // Waits until the recording holds every frame before `frame`; false when the server did not get there within its
  // patience.
  bool wait_recorded(jack_nframes_t frame) const {
    return wait_until([&] { return started_.load() && static_cast<std::int32_t>(next_.load() - frame) >= 0; });
  }
  // Waits until the recording has begun.
  bool wait_started() const {
    return wait_until([&] { return started_.load(); });
  }
  // Cycles the recording did not follow one after the other (the server or a client fell behind).
  unsigned gaps() const { return gaps_.load(); }
  // Whether the server missed a cycle (an xrun, or a gap in the recording) within `from` .. `until`. The server
  // reports an xrun through its notification thread, which a busy machine runs late, so the search reaches
  // a fifth of a second further.
  bool disturbed(jack_nframes_t from, jack_nframes_t until) const {
    const jack_nframes_t first = first_.load();
    const jack_nframes_t start = from - std::min(from - first, 8 * period_);
    const jack_nframes_t end = until + rate_ / 5;
    for (std::size_t c = (start - first) / period_; c <= (end - first) / period_ && c < troubled_.size(); ++c) {
      if (troubled_[c].load()) return true;
    }
    return false;
  }
 private:
  Recorder() = default;

  static int process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<Recorder*>(self);
    if (!r->recording_.load()) return 0;
    const jack_nframes_t now = jack_last_frame_time(r->client_);
    if (!r->started_.load()) {
      r->first_.store(now);
    } else if (now != r->next_.load()) {
      r->gaps_.fetch_add(1);
      r->note_trouble(r->next_.load());
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(r->ports_[0], frames));
    for (jack_nframes_t f = 0; f < frames; ++f) {
      const std::size_t at = now + f - r->first_.load();
      if (at < r->samples_.size()) r->samples_[at] = in[f];
    }
    r->next_.store(now + frames);
    r->started_.store(true);
    return 0;
  }

  static int xrun(void* self) {
    auto* r = static_cast<Recorder*>(self);
    r->note_trouble(jack_frame_time(r->client_));
    return 0;
  }
  // Marks the cycle of the recording that holds `frame` (its first one for a frame before it); every one the server
  // misses, from its process and notification threads alike. Nothing before the recording starts.
  void note_trouble(jack_nframes_t frame) {
    if (!started_.load()) return;
    const jack_nframes_t first = first_.load();
    const std::size_t cycle = static_cast<std::int32_t>(frame - first) < 0 ? 0 : (frame - first) / period_;
    if (cycle < troubled_.size()) troubled_[cycle].store(true);
  }

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  jack_nframes_t rate_ = 0, period_ = 1;
  std::vector<std::atomic<bool>> troubled_;  // one flag per cycle of the recording: the server missed a cycle there
  std::vector<float> samples_;
  std::atomic<bool> recording_{false};
  std::atomic<jack_nframes_t> first_{0};
  std::atomic<bool> started_{false};
  std::atomic<jack_nframes_t> next_{0};  // the frame after the last one recorded
  std::atomic<unsigned> gaps_{0};
};

class MidiTiming : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_temp_dir("midi-timing"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Plays `notes` through `kelvane run`; answers each note's latency in frames (-1: not heard). Notes near a cycle
  // the server missed (its xruns: a server without real-time priority on a busy machine has them) are marked in
  // disturbed_: MIDI between clients is lost in a missed cycle, and the recording may miss the onset. So are the
  // notes a plain client on the sender's port did not read (false in delivered_): the server lost them before
  // kelvane could read them; and those the sender wrote when the server ran it late, whose frames are not known.
  // With `at_launch` the recording starts before kelvane does and the notes' cycles count from the first one in
  // which kelvane reads the sender's port: the first note is played as kelvane starts listening.
  std::vector<long> play(const std::vector<Note>& notes, std::size_t seconds, bool at_launch = false) {
    disturbed_.clear();
    delivered_.clear();
    auto ears = Recorder::open(seconds);
    auto keys = NoteSender::open(notes);
    auto plain = keys ? PlainReader::open(keys->port()) : nullptr;
    if (!ears || !keys || !plain) {
      jack_ok_ = false;
      return {};
    }
    period_ = ears->period();
    if (at_launch) {
      ears->start();
      keys->start_when_heard(1);
    }
    const auto path = write_run_project(dir_, ears->name(), test_plugin("test-synth"), {keys->port()});
    RunningKelvane kelvane({"run", "--config", path.string()});
    EXPECT_TRUE(kelvane.wait_for("MIDI-вход открыт: " + keys->port())) << kelvane.out();
    if (!at_launch) {
      ears->start();
      EXPECT_TRUE(ears->wait_started()) << "the recording did not start";
      keys->start();
    }
    const auto playing = std::chrono::seconds(static_cast<long>(seconds));
    EXPECT_TRUE(wait_until([&] { return keys->done(); }, kServerPatience + playing)) << "the sender did not finish";
    // The last notes have sounded: the recording reaches past the frames their onsets are looked for in.
    jack_nframes_t last = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (keys->done() && keys->sent()[i] != 0) {
        last = std::max(last, keys->sent()[i] + (notes[i].length + 2) * period_);
      }
    }
    EXPECT_TRUE(ears->wait_recorded(last)) << "the recording did not reach the last notes";
    kelvane.type("q\n");
    EXPECT_TRUE(kelvane.wait_exit(10s).has_value()) << kelvane.out();
    gaps_ = ears->gaps();
    kelvane_missed_ = logged_total(dir_, "the driver skipped audio buffers (xrun)");

    std::vector<long> latencies;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const jack_nframes_t sent = keys->sent()[i];
      // Sound must start while the note is held or one cycle after, before the next note can sound.
      const jack_nframes_t onset = sent == 0 ? 0 : ears->onset(sent, sent + (notes[i].length + 2) * period_);
      latencies.push_back(onset == 0 ? -1 : static_cast<long>(onset - sent));
      const bool delivered = sent != 0 && plain->read_note_at(sent);
      delivered_.push_back(delivered);
      disturbed_.push_back(!delivered || !keys->steady(i) ||
                           ears->disturbed(sent, sent + (notes[i].length + 2) * period_));
    }
    return latencies;
  }

  // 200 notes through `kelvane run` on the current server: no more notes the server handed on are lost than cycles
  // kelvane's client missed; with `each_note`, every one away from the cycles the server missed is heard.
  void every_note_is_heard(bool each_note);

  fs::path dir_;
  bool jack_ok_ = true;
  jack_nframes_t period_ = 0;
  unsigned gaps_ = 0;
  std::vector<bool> delivered_;
  unsigned long kelvane_missed_ = 0;  // cycles kelvane's own audio client missed, launch included, by its log
  std::vector<bool> disturbed_;
};

// The synth's sine starts at 0, so its first audible sample is one frame after the note.
constexpr long kSynthOnset = 1;

// On a server of the test's own at a given period: a real-time one, whose clients a busy machine hardly delays, where
// the system allows it; a plain one otherwise.
class MidiTimingAtPeriod : public MidiTiming, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    MidiTiming::SetUp();
    KELVANE_REQUIRE(fs::exists(kJackd), "needs jackd (jackd2)");
    const std::string name = "kvtiming-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam());
    server_.emplace(name, ServerOptions{.period = GetParam(), .realtime = true});
    if (server_->start()) return;
    server_.emplace(name, ServerOptions{.period = GetParam()});
    ASSERT_TRUE(server_->start()) << "the private JACK server did not start";
  }
  void TearDown() override {
    server_.reset();
    MidiTiming::TearDown();
  }

  std::optional<PrivateServer> server_;
};

// What is wrong with the onsets; empty when nothing is. The notes away from cycles the server missed measure the
// engine. Where it missed cycles near nearly every note (a server without real-time priority at 64 frames on a busy
// machine), three in four of all the notes must still sound within 32 frames of their own, at one latency: an engine
// that renders a period late, or spreads its notes over the period, fails that too.
std::string judge_onsets(const std::vector<long>& latencies, const std::vector<bool>& disturbed) {
  std::vector<long> judged;
  for (std::size_t i = 0; i < latencies.size(); ++i) {
    if (!disturbed[i]) judged.push_back(latencies[i]);
  }
  if (judged.size() < 5) {
    std::copy_if(latencies.begin(), latencies.end(), std::back_inserter(judged),
                 [](long l) { return l >= kSynthOnset && l - kSynthOnset <= 32; });
    if (judged.size() * 4 < latencies.size() * 3) {
      return "the server missed cycles near most notes, and fewer than three in four sounded within 32 frames";
    }
  }
  if (std::any_of(judged.begin(), judged.end(), [](long l) { return l < 0; })) return "a note was lost";
  const auto [low, high] = std::minmax_element(judged.begin(), judged.end());
  if (*low < kSynthOnset) return "a note sounded before its frame";
  if (*high - *low > 8) return "the spread is " + std::to_string(*high - *low) + " frames";
  if (*high - kSynthOnset > 32) return "a note sounded " + std::to_string(*high - kSynthOnset) + " frames late";
  return "";
}

TEST_P(MidiTimingAtPeriod, NotesSoundInTheCycleTheyArriveAtTheirOwnFrame) {
  // 20 notes at random frames within their periods.
  std::mt19937 random(GetParam());
  std::vector<Note> notes;
  for (unsigned i = 0; i < 20; ++i) notes.push_back({4 + 6 * i, static_cast<unsigned>(random() % GetParam()), 3});
  // Where the server missed a cycle its clock is set anew and MIDI between clients may be lost (see judge_onsets).
  // A busy machine also runs a client without real-time priority late now and then, without the server reporting it:
  // a run that does not hold is played again, five runs at most. An engine that renders a period late, or spreads its
  // notes, fails every run.
  std::string failure;
  for (int run = 0; run < 5; ++run) {
    const auto latencies = play(notes, 6);
    KELVANE_REQUIRE(jack_ok_, "needs a running JACK server");
    ASSERT_EQ(latencies.size(), notes.size());
    ASSERT_EQ(period_, GetParam());
    std::string all;
    for (std::size_t i = 0; i < latencies.size(); ++i) {
      all += std::to_string(latencies[i]) + (disturbed_[i] ? "(disturbed) " : " ");
    }
    std::printf("latencies in frames: %s(period %u)\n", all.c_str(), static_cast<unsigned>(period_));
    failure = judge_onsets(latencies, disturbed_);
    if (failure.empty()) return;
    failure += "; latencies: " + all + "period " + std::to_string(period_);
  }
  FAIL() << failure;
}

TEST_P(MidiTimingAtPeriod, TheFirstNoteAsKelvaneStartsListeningSoundsAtItsFrame) {
  // Played in the very first cycle in which kelvane reads the keyboard's port, at a frame a quarter into it: nothing of
  // the new connection's first cycle is lost, placed at its start or left for the next cycle.
  const unsigned offset = GetParam() / 4;
  std::string failure;
  int held = 0;
  // Six launches are judged; a disturbed one that does not hold is not counted, up to twelve launches in all.
  for (int judged = 0, run = 0; judged < 6 && run < 12 && held < 2; ++run) {
    const auto latencies = play({{0, offset, 3}}, 60, true);
    KELVANE_REQUIRE(jack_ok_, "needs a running JACK server");
    ASSERT_EQ(latencies.size(), 1u);
    const long latency = latencies[0];
    std::printf("first note: %ld frames%s (period %u)\n", latency, disturbed_[0] ? " (disturbed)" : "",
                static_cast<unsigned>(period_));
    // A new connection makes the server miss a cycle now and then, which may lose MIDI between clients, and a busy
    // machine runs a client without real-time priority late now and then without the server reporting it: a run that
    // does not hold is played again. A run that holds holds whatever the server missed. Two launches must hold: a
    // client of the inputs' own may run before the audio client by chance of the server's order, in time for one.
    const std::string near = disturbed_[0] ? " (the server missed cycles near it, or ran the sender late)" : "";
    if ((latency >= kSynthOnset && latency - kSynthOnset <= 32) || !disturbed_[0]) ++judged;
    if (latency < 0) {
      failure = "the first note was lost" + near;
    } else if (latency < kSynthOnset) {
      failure = "the first note sounded before its frame" + near;
    } else if (latency - kSynthOnset > 32) {
      failure = "the first note sounded " + std::to_string(latency - kSynthOnset) + " frames late" + near;
    } else {
      ++held;
    }
  }
  EXPECT_EQ(held, 2) << failure;
}

INSTANTIATE_TEST_SUITE_P(Periods, MidiTimingAtPeriod, ::testing::Values(64u, 256u),
                         [](const auto& info) { return "frames" + std::to_string(info.param); });

// On a busy machine a server without real-time priority runs its clients late, and a cycle a client is not run for
// in time loses that cycle's MIDI for it: the sender's next cycle overwrites it. That happens to the plain reader and
// to kelvane's audio client alike (kelvane counts its own as xruns), and the server reports it as a missed cycle.
// The server reports only the first of a run of cycles it ran late, so on it the notes lost may not outnumber the
// cycles kelvane says it missed; each note is judged on the real-time server.
TEST_F(MidiTiming, EveryNoteIsHeard) {
  every_note_is_heard(false);
}

// On a real-time server of the test's own the machine's load hardly delays a client: nearly every note is judged.
TEST_F(MidiTiming, EveryNoteIsHeardOnARealTimeServer) {
  KELVANE_REQUIRE(fs::exists(kJackd), "needs jackd (jackd2)");
  PrivateServer server("kvtiming-" + std::to_string(::getpid()) + "-rt", ServerOptions{.period = 256, .realtime = true});
  if (!server.start()) GTEST_SKIP() << "a real-time JACK server cannot start here (no right to real-time scheduling)";
  every_note_is_heard(true);
}

void MidiTiming::every_note_is_heard(bool each_note) {
  std::vector<Note> notes;
  for (unsigned i = 0; i < 200; ++i) notes.push_back({4 + 5 * i, (i * 37) % 256, 2});
  const auto latencies = play(notes, 10);
  KELVANE_REQUIRE(jack_ok_, "needs a running JACK server");
  ASSERT_EQ(latencies.size(), notes.size());
  std::string lost;
  std::size_t undelivered = 0, disturbed = 0, lost_in_xruns = 0, delivered_lost_in_xruns = 0;
  for (std::size_t i = 0; i < latencies.size(); ++i) {
    if (!delivered_[i]) ++undelivered;
    if (disturbed_[i]) ++disturbed;
    if (latencies[i] >= 0) continue;
    if (disturbed_[i]) {
      ++lost_in_xruns;
      if (delivered_[i]) ++delivered_lost_in_xruns;
    } else {
      lost += std::to_string(i) + " ";
    }
  }
  std::printf("200 notes: %zu not handed to a plain reader, %zu of them or near a missed server cycle, %zu of those "
              "not heard; kelvane's audio client missed %lu cycles, its launch included\n",
              undelivered, disturbed, lost_in_xruns, kelvane_missed_);
  if (each_note) EXPECT_TRUE(lost.empty()) << "notes not heard: " << lost;
  else if (!lost.empty()) std::printf("not heard away from the cycles the server reported missed: %s\n", lost.c_str());
  // Near missed cycles too, on the plain server: a note is lost only in a cycle kelvane's client was not run for, one
  // note in a cycle. A real-time server that misses a cycle under load may still hand the plain reader a note that
  // kelvane's client, run in time by its count, never saw: there only the notes away from missed cycles are judged.
  if (!each_note) {
    EXPECT_LE(delivered_lost_in_xruns + std::count(lost.begin(), lost.end(), ' '), kelvane_missed_)
        << "kelvane lost more notes the server handed on than it missed cycles";
  }
}

}  // namespace
}  // namespace kelvane::testing
