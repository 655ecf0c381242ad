// Test instrument: a sine per note. A separate controller joined through connection points (each side greets the
// other with a host-made message), MIDI mapping for CC 7 (volume), CC 10 (pan) and pitch bend, program change
// through its unit, state in both blobs, and an editor view. On Linux the view draws into the host's X11 window from
// the host's run loop: a timer repaints, a descriptor handler reads the display connection (and a pipe the test can
// poke). On Windows it is a child window of the host's HWND, painted with GDI on a window timer.
// Knobs: "program_steps" (7), "outputs" (2 buses), "mono" (bus 1 of one channel), "refuse_state" (getState fails).

#include <cmath>
#include <cstring>

#include "tests/plugins/vst3/kit.h"

// Last: the window system's macros would clash with the headers above.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>
#endif

namespace kelvane::test_plugins3 {
namespace {

// Two halves meet only in parameter IDs, a greeting and one state blob: the component turns events
// and parameter changes into sound, while the controller keeps its own copy of the values and
// describes them to the host. The component's blob can be read by both, so handing it to
// setComponentState brings the controller's copy in line. The view records what the host does to
// it in the journal, and its timer count also picks its color. The hooks registered with the
// factory reach the newest controller and the last attached view through two plain pointers,
// cleared when those objects go.
constexpr abi::Uid kComponentCid = abi::make_uid(0x4B454C56, 0x53594E33, 0x434F4D50, 0x00000001);
constexpr abi::Uid kControllerCid = abi::make_uid(0x4B454C56, 0x53594E33, 0x4354524C, 0x00000002);

// The component and the controller agree on these numbers. kVoices is only reported by process(),
// and kZoom is absent from both Values and the parameter list, so edit_or_zoom() handles it apart.
enum Param : abi::ParamID { kVolume = 1, kPan = 2, kBend = 3, kProgram = 4, kVoices = 10, kZoom = 99 };
// 100 on the 0 to 127 scale, about 0.787 normalized. The starting Values and the declared default
// share it, so a fresh instance matches what the host is told.
constexpr double kDefaultVolume = 100.0 / 127.0;
constexpr char kComponentMagic[4] = {'T', 'S', '3', 'C'};
constexpr char kControllerMagic[4] = {'T', 'S', '3', 'K'};

// Normalized values, with 0.5 as the center of pan and bend. Both halves pass the whole struct to
// unblob() under the same tag, so a changed field concerns the component and the controller
// together.
struct Values {
  double volume = kDefaultVolume;
  double pan = 0.5;
  double bend = 0.5;
  double program = 0.0;

  void set(abi::ParamID id, double value) {
    switch (id) {
      case kVolume: volume = value; break;
      case kPan: pan = value; break;
      case kBend: bend = value; break;
      case kProgram: program = value; break;
      default: break;
    }
  }
  // IDs without a field read as 0.0 and are dropped by set(), so kVoices stays 0.0 in the
  // controller whatever the host writes to it.
  double get(abi::ParamID id) const {
    switch (id) {
      case kVolume: return volume;
      case kPan: return pan;
      case kBend: return bend;
      case kProgram: return program;
      default: return 0.0;
    }
  }
};

// ---- the audio component

struct Voice {
  bool active = false;
  int channel = 0;
  int pitch = 0;
  float velocity = 0.0f;
  // In radians, wrapped below one full turn by process(). It restarts at 0 with each note, so a
  // voice begins at a zero crossing.
  double phase = 0.0;
};

// A connection point that greets its peer with a host-made message once connected; Base has the host's object.
template <typename Base, bool kComponent>
class Greeting : public Base {
 public:
  tresult connect(abi::IConnectionPoint* other) override {
    if (!other) return abi::kInvalidArgument;
    ++journal().connects;
    peer_ = com::Ptr<abi::IConnectionPoint>::share(other);
    // `this->` is required: host_ comes from a base that depends on a template parameter, where a
    // bare name is not looked up. The peer is stored first, so it is in place if the other side
    // reacts to the greeting at once.
    send_message(this->host_.get(), peer_.get(), kComponent ? "component-ready" : "controller-ready",
                 kComponent ? 42 : 7);
    return abi::kResultOk;
  }
  // The argument is ignored and whatever peer is held gets dropped. A repeated call changes only
  // the count.
  tresult disconnect(abi::IConnectionPoint*) override {
    ++journal().disconnects;
    peer_.reset();
    return abi::kResultOk;
  }
  tresult notify(abi::IMessage* message) override {
    note_message(message, kComponent);
    return abi::kResultOk;
  }

 private:
  com::Ptr<abi::IConnectionPoint> peer_;
};

class Synth final : public Greeting<Component<abi::IConnectionPoint>, true> {
 public:
  // The ID goes out as 16 raw bytes, not as text. It must be the one the factory lists for the
  // controller, since the host creates the controller from it.
  tresult getControllerClassId(char* class_id) override {
    std::memcpy(class_id, kControllerCid.bytes, 16);
    return abi::kResultOk;
  }
  // One event input and no audio input. The audio output count follows the "outputs" knob, and
  // getBusInfo() refuses the same pairs of type and direction that count 0 here.
  std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override {
    if (type == abi::kEvent) return dir == abi::kInput ? 1 : 0;
    return dir == abi::kOutput ? static_cast<std::int32_t>(outputs().size()) : 0;
  }
  tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, abi::BusInfo& bus) override {
    if (type == abi::kEvent && dir == abi::kInput)
      return bus_info({{"MIDI In", 16, abi::kMain, abi::kDefaultActive}}, type, dir, index, bus);
    if (type == abi::kAudio && dir == abi::kOutput) return bus_info(outputs(), type, dir, index, bus);
    return abi::kInvalidArgument;
  }
  // Notes still held at deactivation are cut here, or they would sound on after the next
  // activation with no note-off to come. The parameter values are kept.
  tresult setActive(abi::TBool state) override {
    if (!state)
      for (auto& v : voices_) v.active = false;
    return Component::setActive(state);
  }
  tresult setState(abi::IBStream* state) override {
    ++journal().component_set_state;
    return unblob(read_all(state), kComponentMagic, values_) ? abi::kResultOk : abi::kResultFalse;
  }
  // The call is counted before the knob is looked at, so a refused save shows in the journal too,
  // and a refusal leaves the stream untouched.
  tresult getState(abi::IBStream* state) override {
    ++journal().component_get_state;
    if (knob("refuse_state", 0)) return abi::kResultFalse;
    return write_all(state, blob(kComponentMagic, values_)) ? abi::kResultOk : abi::kResultFalse;
  }

  // The base's answer is dropped. With the "mono" knob set, kResultFalse tells the host that its
  // proposal was not taken and that it has to ask for the real arrangement, where bus 1 has one
  // channel.
  tresult setBusArrangements(abi::SpeakerArrangement* inputs, std::int32_t num_ins, abi::SpeakerArrangement* outputs,
                             std::int32_t num_outs) override {
    Component::setBusArrangements(inputs, num_ins, outputs, num_outs);
    return knob("mono", 0) ? abi::kResultFalse : abi::kResultOk;
  }
  tresult process(abi::ProcessData& data) override;
  // A fixed figure for the host, 0.1 s at 48 kHz. The voices themselves have no release: a
  // note-off silences them at once.
  std::uint32_t getTailSamples() override { return 4800; }


 private:
  // Built anew on each call, so a changed knob shows in the next answer. With "outputs" at 1 only
  // Main is left. Aux carries no default-active flag, so the host has to switch it on.
  std::vector<BusDef> outputs() const {
    std::vector<BusDef> all = {{"Main", knob("mono", 0) ? 1 : 2, abi::kMain, abi::kDefaultActive},
                               {"Aux", 2, abi::kAux, 0}};
    all.resize(static_cast<std::size_t>(knob("outputs", 2)));
    return all;
  }
  void apply(const abi::Event& e);

  Values values_;
  // The size is tied to the division by 16 in process() and to the 16 steps of the Voices
  // parameter. Change all three together.
  Voice voices_[16];
  // No share from 0 to 1 equals -1, so the first block with an output queue reports even zero
  // voices.
  double reported_voices_ = -1.0;
};

// A note-on takes the first free voice and returns at once, since going on would fill every free
// voice with the same note. With all 16 busy the note is dropped. Events of other types are
// ignored.
void Synth::apply(const abi::Event& e) {
  if (e.type == abi::kNoteOnEvent) {
    for (auto& v : voices_) {
      if (v.active) continue;
      v = Voice{true, e.note_on.channel, e.note_on.pitch, e.note_on.velocity, 0.0};
      return;
    }
  } else if (e.type == abi::kNoteOffEvent) {
    // Ends every voice of that pitch and channel: two note-ons of the same key take two voices,
    // and one note-off stops both.
    for (auto& v : voices_)
      if (v.active && v.pitch == e.note_off.pitch && v.channel == e.note_off.channel) v.active = false;
  }
}

// Parameters come first and hold for the whole block, since only the last point of each queue is
// used. Events then take effect at their own sample, leftovers after the loop, and the voice count
// is reported last so that it reflects them all.
tresult Synth::process(abi::ProcessData& data) {
  note_process(data);
  for_each_last_point(data.input_parameter_changes, [&](abi::ParamID id, double value) { values_.set(id, value); });
  const std::int32_t events = data.input_events ? data.input_events->getEventCount() : 0;
  std::int32_t next = 0;
  abi::Event e{};
  // Two semitones each way: 0.5 gives 0, 0.0 gives -2 and 1.0 gives +2.
  const double bend = (values_.bend - 0.5) * 4.0;
  const float gain = static_cast<float>(values_.volume);
  // Balance rather than a power curve: in the center both sides stay at full level, and moving
  // away only lowers the opposite side. A pan of 0.75 gives left 0.5 and right 1.0, the latter
  // capped from 1.5.
  const float left_gain = std::min(1.0f, 2.0f * static_cast<float>(1.0 - values_.pan));
  const float right_gain = std::min(1.0f, 2.0f * static_cast<float>(values_.pan));
  for (std::int32_t i = 0; i < data.num_samples; ++i) {
    // Events must come sorted by offset. One that lies ahead is read but not counted as done, so
    // the next sample fetches it again. Applying before rendering makes a note at offset i sound
    // from sample i. A missing event list counts as 0 events and is never touched.
    while (next < events && data.input_events->getEvent(next, &e) == abi::kResultOk && e.sample_offset <= i) {
      apply(e);
      ++next;
    }
    float sample = 0.0f;
    for (auto& v : voices_) {
      if (!v.active) continue;
      // Pitch 69 gives 440 Hz and 81 gives 880 Hz. The bend is already in semitones, so it adds to
      // the pitch directly.
      const double hz = 440.0 * std::pow(2.0, (v.pitch - 69 + bend) / 12.0);
      // At a quarter each, four voices of full velocity reach 1.0 at most before the volume.
      sample += 0.25f * v.velocity * static_cast<float>(std::sin(v.phase));
      // Wrapping keeps the phase small, so a long note loses no precision. At 440 Hz and a rate of
      // 48000 a sample advances it by about 0.0576.
      v.phase = std::fmod(v.phase + 2.0 * M_PI * hz / rate_, 2.0 * M_PI);
    }
    sample *= gain;
    for (std::int32_t bus = 0; bus < data.num_outputs; ++bus) {
      abi::AudioBusBuffers& out = data.outputs[bus];
      // Buses after the first carry the same mix at half level, so a recording can tell them
      // apart.
      const float scale = bus == 0 ? 1.0f : 0.5f;
      // A bus of one channel takes the unpanned sample. With the left gain applied, panning right
      // would fade it out.
      const float left = out.num_channels > 1 ? left_gain : 1.0f;
      if (out.num_channels >= 1) out.channel_buffers32[0][i] = sample * scale * left;
      if (out.num_channels >= 2) out.channel_buffers32[1][i] = sample * scale * right_gain;
    }
  }
  // Picks up events at or past the block's end and, in a call with 0 samples, every event. Without
  // this a note-off there would be lost and its voice would sound on.
  while (next < events && data.input_events->getEvent(next, &e) == abi::kResultOk) {
    apply(e);
    ++next;
  }
  int active = 0;
  for (const auto& v : voices_) active += v.active;
  // Normalized for a parameter of 16 steps: 3 sounding voices give 0.1875, which is step 3.
  const double voices = active / 16.0;
  if (data.output_parameter_changes && voices != reported_voices_) {
    std::int32_t index = 0;
    const abi::ParamID id = kVoices;
    // The value counts as reported only once a queue was handed out. If the host gives none, the
    // next block tries again.
    if (abi::IParamValueQueue* queue = data.output_parameter_changes->addParameterData(&id, &index)) {
      queue->addPoint(0, voices, &index);
      reported_voices_ = voices;
    }
  }
  return abi::kResultOk;
}

// ---- the editor view

class View;

// The view owns its handlers, so they point back without a reference, as a counted pointer would
// keep both alive for good. The pointer is valid only while the view lives, which is why removed()
// takes the handler off the run loop.
class TimerHandler final : public com::Object<abi::ITimerHandler> {
 public:
  explicit TimerHandler(View* view) : view_(view) {}
  void onTimer() override;

 private:
  View* view_;
};

// One object serves both the pipe and the display connection, and readable() tells them apart by
// the descriptor. Its back pointer is uncounted for the same reason as the timer's.
class FdHandler final : public com::Object<abi::IEventHandler> {
 public:
  explicit FdHandler(View* view) : view_(view) {}
  void onFDIsSet(abi::FileDescriptor fd) override;

 private:
  View* view_;
};

// The view attached last, not owned. A view clears it only if it still points to itself, so
// removing an older view does not cut the hooks off from a newer one.
View* current_view = nullptr;

#ifndef _WIN32
// Xlib's default handler ends the process on a protocol error, which a parent window that is
// already gone would cause. Returning lets the host live on.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
#endif

// Window, timer and descriptors are taken in attached() and given back in removed(), not in the
// destructor, so the host has to call removed() before it lets the last reference go.
class View final : public com::Object<abi::IPlugView> {
 public:
  View() : timer_(com::make<TimerHandler>(this)), fd_handler_(com::make<FdHandler>(this)) {
    ++journal().views_alive;
    ++journal().views_created;
  }
  ~View() override {
    if (current_view == this) current_view = nullptr;
    --journal().views_alive;
  }

  tresult isPlatformTypeSupported(abi::FIDString type) override {
    return type && std::strcmp(type, abi::kNativePlatformType) == 0 ? abi::kResultOk : abi::kResultFalse;
  }
  tresult attached(void* parent, abi::FIDString type) override;
  tresult removed() override;
  tresult onWheel(float) override { return abi::kResultOk; }
  tresult onKeyDown(abi::TChar, std::int16_t, std::int16_t) override { return abi::kResultFalse; }
  tresult onKeyUp(abi::TChar, std::int16_t, std::int16_t) override { return abi::kResultFalse; }
  tresult getSize(abi::ViewRect* size) override {
    if (!size) return abi::kInvalidArgument;
    *size = size_;
    return abi::kResultOk;
  }
  tresult onSize(abi::ViewRect* new_size) override {
    if (!new_size) return abi::kInvalidArgument;
    ++journal().on_size_calls;
    journal().last_size = *new_size;
    // Stored before the frame is asked below, because the host may answer with a nested onSize().
    // Its size then stands, and resize_child() uses the newest one: a width of 400 that asks for
    // 410 ends at 410 if the host agrees.
    size_ = *new_size;
    // Like some real views: asks its frame once more from here (the host must not recurse without end).
    if (knob("resize_again", 0) && frame_) {
      abi::ViewRect wider = *new_size;
      wider.right += 10;
      frame_->resizeView(this, &wider);
    }
    resize_child();
    return abi::kResultOk;
  }
  tresult onFocus(abi::TBool) override { return abi::kResultOk; }
  // The frame is kept without a reference. On Linux it has to be set before attached(), which gets
  // the run loop from it.
  tresult setFrame(abi::IPlugFrame* frame) override {
    ++journal().frames_set;
    check_answer<abi::IPlugFrame>(frame, kAnswersFrame);
    frame_ = frame;
    return abi::kResultOk;
  }
  tresult canResize() override { return abi::kResultFalse; }
  tresult checkSizeConstraint(abi::ViewRect*) override { return abi::kResultOk; }

  void tick();
  void readable(int fd);
  void poke();
  // Only asks the host. size_ changes when the host answers through onSize(), so a refusal leaves
  // the view as it was.
  tresult resize(std::int32_t width, std::int32_t height) {
    if (!frame_) return abi::kResultFalse;
    abi::ViewRect rect{0, 0, width, height};
    return frame_->resizeView(this, &rect);
  }

 private:
  abi::ViewRect size_{0, 0, 400, 300};
  abi::IPlugFrame* frame_ = nullptr;
  com::Ptr<abi::IRunLoop> run_loop_;
  com::Ptr<TimerHandler> timer_;
  com::Ptr<FdHandler> fd_handler_;
  // Notes the attach; false for a platform type this view does not take.
  bool note_attach(void* parent, abi::FIDString type) {
    // Noted before the type is checked, so refused attaches show in the journal as well. The
    // parent kept here is also what the X11 code uses to create its child window.
    ++journal().attached_calls;
    journal().parent = reinterpret_cast<std::uintptr_t>(parent);
    put8(journal().platform_type, type ? type : "");
    if (isPlatformTypeSupported(type) != abi::kResultOk) return false;
    current_view = this;
    return true;
  }
  void resize_child();
  std::uint32_t color() const {
    static const std::uint32_t colors[] = {0x2E7D32, 0x1565C0, 0xC62828};
    // The color changes every 30 ticks and repeats after 90: tick 65 gives index 2, tick 95 gives
    // 0 again. The count belongs to the journal, so all views share it.
    return colors[journal().timer_calls / 30 % 3];
  }
  // Never below 1: X11 rejects windows of zero size, and a negative difference would turn into a
  // huge number once cast to unsigned.
  std::int32_t width() const { return std::max(1, size_.right - size_.left); }
  std::int32_t height() const { return std::max(1, size_.bottom - size_.top); }
#ifdef _WIN32
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND child_ = nullptr;
#else
  // -1 marks an end that is not open. poke() and removed() test for it.
  int pipe_[2] = {-1, -1};
  Display* display_ = nullptr;
  Window child_ = 0;
  XErrorHandler previous_error_handler_ = nullptr;
#endif
};

void TimerHandler::onTimer() { view_->tick(); }
void FdHandler::onFDIsSet(abi::FileDescriptor fd) { view_->readable(fd); }

#ifdef _WIN32
constexpr wchar_t kViewClass[] = L"KelvaneTestSynth3View";
constexpr UINT_PTR kRepaintTimer = 1;

LRESULT CALLBACK View::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until attached() stores the pointer, which happens after CreateWindowExW returns.
  // Messages sent during creation therefore arrive without a view.
  auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_TIMER:
      if (view) view->tick();
      return 0;
    case WM_APP:
      if (view) view->readable(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even without a view, because they mark the area as painted.
      // Otherwise Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(window, &paint);
      if (view) {
        const std::uint32_t rgb = view->color();
        // COLORREF keeps red in the low byte, so the packed value cannot be passed as it is:
        // 0x2E7D32 is split into 0x2E, 0x7D and 0x32.
        HBRUSH brush = CreateSolidBrush(RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
        RECT all{0, 0, view->width(), view->height()};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
      }
      EndPaint(window, &paint);
      return 0;
    }
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

tresult View::attached(void* parent, abi::FIDString type) {
  if (!note_attach(parent, type)) return abi::kResultFalse;
  HINSTANCE module = nullptr;
  // Finds the module that holds this code, not the host's executable, from the address of one of
  // its functions. The reference count is left alone so that the library can still be unloaded.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&View::window_proc), &module);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &View::window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = kViewClass;
  RegisterClassW(&window_class);  // fails harmlessly when a view of this library registered it already
  child_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width(), height(),
                           static_cast<HWND>(parent), nullptr, module, nullptr);
  if (child_) {
    SetWindowLongPtrW(child_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(child_, kRepaintTimer, 16, nullptr);
    journal().child_window = reinterpret_cast<std::uintptr_t>(child_);
  }
  return abi::kResultOk;
}

tresult View::removed() {
  ++journal().removed_calls;
  // The window holds a plain pointer to this view, so timer and window have to go while the view
  // still exists. Without a child window this part is skipped.
  if (child_) {
    KillTimer(child_, kRepaintTimer);
    DestroyWindow(child_);
    child_ = nullptr;
  }
  if (current_view == this) current_view = nullptr;
  return abi::kResultOk;
}

void View::tick() {
  ++journal().timer_calls;
  // Only marks the window as dirty; the drawing happens in WM_PAINT. FALSE skips erasing the
  // background, which the fill covers anyway.
  if (child_) InvalidateRect(child_, nullptr, FALSE);
}

// The test's poke arrives as a posted message, read from the window's queue.
void View::readable(int) { ++journal().fd_calls; }

void View::poke() {
  if (child_) PostMessageW(child_, WM_APP, 0, 0);
}

void View::resize_child() {
  if (child_) SetWindowPos(child_, nullptr, 0, 0, width(), height(), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}
#else
tresult View::attached(void* parent, abi::FIDString type) {
  if (!note_attach(parent, type)) return abi::kResultFalse;
  run_loop_ = com::query<abi::IRunLoop>(frame_);
  journal().run_loop_found = static_cast<bool>(run_loop_);
  if (run_loop_) journal().host_answers |= kAnswersRunLoop;
  if (!run_loop_) return abi::kResultOk;  // drawn nowhere, but attached
  // Non-blocking, so that the draining loop in readable() ends when the pipe is empty.
  // Close-on-exec keeps the ends out of programs the host starts.
  if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) == 0) run_loop_->registerEventHandler(fd_handler_.get(), pipe_[0]);
  run_loop_->registerTimer(timer_.get(), 16);
  display_ = XOpenDisplay(nullptr);
  if (display_) {
    // In place before the first request that names the host's window, since that ID may be stale.
    previous_error_handler_ = XSetErrorHandler(ignore_x_error);
    const int screen = DefaultScreen(display_);
    child_ = XCreateSimpleWindow(display_, static_cast<Window>(journal().parent), 0, 0,
                                 static_cast<unsigned>(size_.right - size_.left),
                                 static_cast<unsigned>(size_.bottom - size_.top), 0, BlackPixel(display_, screen),
                                 WhitePixel(display_, screen));
    XSelectInput(display_, child_, ExposureMask);
    XMapWindow(display_, child_);
    // Waits until the server has handled the requests, so the window exists before its ID goes
    // into the journal and errors arrive while the ignoring handler is set.
    XSync(display_, False);
    journal().child_window = child_;
    run_loop_->registerEventHandler(fd_handler_.get(), ConnectionNumber(display_));
  }
  return abi::kResultOk;
}

tresult View::removed() {
  ++journal().removed_calls;
  // The callbacks go first, so none can reach a closed display or pipe. One unregisterEventHandler
  // call names the handler alone, without a descriptor, though it was registered for two.
  if (run_loop_) {
    run_loop_->unregisterTimer(timer_.get());
    run_loop_->unregisterEventHandler(fd_handler_.get());
    run_loop_.reset();
  }
  if (display_) {
    if (child_) XDestroyWindow(display_, child_);
    // Closing sends what is still queued and waits for it, so an error from destroying a window
    // that went with its parent still meets the ignoring handler. That is why the old handler
    // returns only afterwards.
    XCloseDisplay(display_);
    // The handler is process-wide: the host's comes back before this library may go.
    XSetErrorHandler(previous_error_handler_);
    display_ = nullptr;
    child_ = 0;
  }
  for (int& fd : pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (current_view == this) current_view = nullptr;
  return abi::kResultOk;
}

void View::tick() {
  ++journal().timer_calls;
  if (!display_ || !child_) return;
  XSetForeground(display_, DefaultGC(display_, DefaultScreen(display_)), color());
  XFillRectangle(display_, child_, DefaultGC(display_, DefaultScreen(display_)), 0, 0,
                 static_cast<unsigned>(width()), static_cast<unsigned>(height()));
  // Nothing here waits for replies, so without the flush the drawing could stay in Xlib's buffer.
  XFlush(display_);
}

void View::readable(int fd) {
  ++journal().fd_calls;
  if (fd == pipe_[0]) {
    char buffer[64];
    while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
    }
  } else if (display_) {
    // The events are thrown away, as the timer repaints anyway. They still have to be read, or the
    // descriptor would stay readable and the run loop would call again without pause.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }
}

void View::poke() {
  // The `!` keeps compilers quiet about the unused result, which a plain cast to void does not
  // always do. A failed write on a full pipe does no harm: the pipe is readable already.
  if (pipe_[1] >= 0) (void)!::write(pipe_[1], "x", 1);
}

void View::resize_child() {
  if (!display_ || !child_) return;
  XResizeWindow(display_, child_, static_cast<unsigned>(width()), static_cast<unsigned>(height()));
  XFlush(display_);
}
#endif

// ---- the edit controller

struct ParamDef {
  abi::ParamID id;
  const char* title;
  // 0 means continuous; otherwise one less than the number of values, so 7 steps make 8 programs.
  std::int32_t steps;
  double initial;
  std::int32_t unit;
  std::int32_t flags;
};

class Controller;
Controller* current_controller = nullptr;

class Controller final
    : public Greeting<EditController<abi::IMidiMapping, abi::IUnitInfo, abi::IConnectionPoint>, false> {
 public:
  Controller() { current_controller = this; }
  ~Controller() override {
    if (current_controller == this) current_controller = nullptr;
  }

  tresult initialize(abi::FUnknown* context) override {
    Greeting::initialize(context);
    // Like some real plug-ins: an editor only for a host that gave its application object.
    host_is_app_ = static_cast<bool>(com::query<abi::IHostApplication>(context));
    return abi::kResultOk;
  }
  tresult setComponentState(abi::IBStream* state) override {
    ++journal().controller_component_state;
    const auto bytes = read_all(state);
    // The size is recorded before the blob is parsed, so the journal shows what the host passed on
    // even when it is rejected.
    journal().last_component_state_size = static_cast<std::int32_t>(bytes.size());
    return unblob(bytes, kComponentMagic, values_) ? abi::kResultOk : abi::kResultFalse;
  }
  tresult setState(abi::IBStream* state) override {
    ++journal().controller_set_state;
    return unblob(read_all(state), kControllerMagic, zoom_) ? abi::kResultOk : abi::kResultFalse;
  }
  tresult getState(abi::IBStream* state) override {
    ++journal().controller_get_state;
    return write_all(state, blob(kControllerMagic, zoom_)) ? abi::kResultOk : abi::kResultFalse;
  }
  std::int32_t getParameterCount() override { return static_cast<std::int32_t>(params().size()); }
  tresult getParameterInfo(std::int32_t index, abi::ParameterInfo& info) override {
    const auto all = params();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return abi::kInvalidArgument;
    const ParamDef& p = all[index];
    // Clears the fields that are not filled below, so the host reads zeros there and not leftovers
    // of its own memory.
    std::memset(&info, 0, sizeof info);
    info.id = p.id;
    put16(info.title, p.title);
    put16(info.short_title, p.title);
    info.step_count = p.steps;
    info.default_normalized_value = p.initial;
    info.unit_id = p.unit;
    info.flags = p.flags;
    return abi::kResultOk;
  }
  abi::ParamValue getParamNormalized(abi::ParamID id) override { return values_.get(id); }
  // Changes the controller's copy alone. The component hears of a value only through the parameter
  // changes of process() or a state.
  tresult setParamNormalized(abi::ParamID id, abi::ParamValue value) override {
    note_set_param(id, value);
    values_.set(id, value);
    return abi::kResultOk;
  }
  abi::IPlugView* createView(abi::FIDString name) override {
    if (!name || std::strcmp(name, "editor") != 0 || !host_is_app_) return nullptr;
    return new View;
  }

  tresult getMidiControllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t cc,
                                      abi::ParamID& id) override {
    if (bus != 0 || channel < 0 || channel > 15) return abi::kResultFalse;
    switch (cc) {
      case 7: id = kVolume; return abi::kResultOk;
      case 10: id = kPan; return abi::kResultOk;
      // Pitch bend is no MIDI controller, but the host asks for it through the same call with a
      // special number. The answers are the same on all 16 channels.
      case abi::kPitchBend: id = kBend; return abi::kResultOk;
      default: return abi::kResultFalse;
    }
  }

  std::int32_t getUnitCount() override { return 2; }
  tresult getUnitInfo(std::int32_t index, abi::UnitInfo& info) override {
    if (index < 0 || index > 1) return abi::kInvalidArgument;
    info.id = index;
    // Unit 0 is the root, so it has neither parent nor program list, both written as -1. Unit 1
    // hangs below it and owns list 100, the ID the two program list methods use.
    info.parent_unit_id = index == 0 ? -1 : 0;
    put16(info.name, index == 0 ? "Root" : "Synth");
    info.program_list_id = index == 0 ? -1 : 100;
    return abi::kResultOk;
  }
  std::int32_t getProgramListCount() override { return 1; }
  tresult getProgramListInfo(std::int32_t index, abi::ProgramListInfo& info) override {
    if (index != 0) return abi::kInvalidArgument;
    info.id = 100;
    put16(info.name, "Factory");
    // Matches the default of 7 steps. The "program_steps" knob changes only the parameter, so a
    // test can make the two disagree.
    info.program_count = 8;
    return abi::kResultOk;
  }
  tresult getProgramName(std::int32_t list, std::int32_t program, abi::TChar* name) override {
    if (list != 100 || program < 0 || program > 7) return abi::kInvalidArgument;
    char text[16];
    // Names count from 1 and indexes from 0: index 3, which is 3/7 or about 0.43 normalized, is
    // "Program 4".
    std::snprintf(text, sizeof text, "Program %d", program + 1);
    put16(name, 128, text);
    return abi::kResultOk;
  }
  tresult getProgramInfo(std::int32_t, std::int32_t, const char*, abi::TChar*) override { return abi::kResultFalse; }
  tresult hasProgramPitchNames(std::int32_t, std::int32_t) override { return abi::kResultFalse; }
  tresult getProgramPitchName(std::int32_t, std::int32_t, std::int16_t, abi::TChar*) override {
    return abi::kResultFalse;
  }
  std::int32_t getSelectedUnit() override { return 0; }
  tresult selectUnit(std::int32_t) override { return abi::kResultOk; }
  // Leads the host from a MIDI channel to unit 1, where the program change parameter lives, so
  // that it knows which parameter a program change has to move.
  tresult getUnitByBus(std::int32_t type, std::int32_t dir, std::int32_t bus, std::int32_t channel,
                       std::int32_t& unit) override {
    if (type != abi::kEvent || dir != abi::kInput || bus != 0 || channel < 0 || channel > 15) return abi::kResultFalse;
    unit = 1;
    return abi::kResultOk;
  }
  tresult setUnitProgramData(std::int32_t, std::int32_t, abi::IBStream*) override { return abi::kResultFalse; }


  // The editor's zoom lives in the controller alone.
  std::int32_t edit_or_zoom(abi::ParamID id, double value) {
    // The other IDs go through edit(). The zoom is set directly, as the host knows no parameter
    // for it.
    if (id != kZoom) return edit(id, value);
    zoom_ = value;
    return abi::kResultOk;
  }

 private:
  static std::vector<ParamDef> params() {
    const auto program_steps = static_cast<std::int32_t>(knob("program_steps", 7));
    return {{kVolume, "Volume", 0, kDefaultVolume, 0, abi::kCanAutomate},
            {kPan, "Pan", 0, 0.5, 0, abi::kCanAutomate},
            {kBend, "Pitch Bend", 0, 0.5, 0, abi::kCanAutomate},
            {kProgram, "Program", program_steps, 0.0, 1, abi::kIsProgramChange | abi::kIsList},
            {kVoices, "Voices", 16, 0.0, 0, abi::kIsReadOnly}};
  }

  bool host_is_app_ = false;
  Values values_;
  double zoom_ = 1.0;
};

// Several interface bases each bring their own FUnknown, so a direct conversion would be
// ambiguous. The cast picks one path.
abi::FUnknown* make_component() { return static_cast<abi::IComponent*>(new Synth); }
abi::FUnknown* make_controller() { return static_cast<abi::IEditController*>(new Controller); }

// The hooks can be called at any time after the factory exists, so without a live object they
// answer kResultFalse.
std::int32_t edit_hook(abi::ParamID id, double value) {
  return current_controller ? current_controller->edit_or_zoom(id, value) : abi::kResultFalse;
}
std::int32_t resize_hook(std::int32_t width, std::int32_t height) {
  return current_view ? current_view->resize(width, height) : abi::kResultFalse;
}
void poke_hook() {
  if (current_view) current_view->poke();
}

}  // namespace

bool accept_module_entry() { return true; }

}  // namespace kelvane::test_plugins3

KELVANE_EXPORT vst3host::abi::IPluginFactory* GetPluginFactory() {
  using namespace kelvane::test_plugins3;
  on_edit(edit_hook);
  on_resize(resize_hook);
  on_poke(poke_hook);
  return new Factory(3, {{kComponentCid, abi::kAudioModuleClass, "Test Synth 3", "Instrument|Synth", make_component},
                         {kControllerCid, abi::kComponentControllerClass, "Test Synth 3 Controller", "",
                          make_controller}});
}
