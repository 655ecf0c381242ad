// The editor frame as a Linux view's run loop: what its callbacks may do to the registrations while they run.

#include "vst3host/plug_frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vst3host::instance {
namespace {

// A timer or descriptor handler that counts its calls and runs what the test gives it.
class Handler final : public com::Object<abi::ITimerHandler, abi::IEventHandler> {
 public:
  void onTimer() override {
    ++calls;
    if (on_call) on_call();
  }
  void onFDIsSet(abi::FileDescriptor) override {
    ++calls;
    if (on_call) on_call();
  }
  int calls = 0;
  std::function<void()> on_call;
};

// A pipe with a byte waiting in it: always readable.
struct ReadablePipe {
  ReadablePipe() {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
  }
  ~ReadablePipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

void wait_past(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

TEST(Vst3RunLoop, AHandlerUnregisteredByACallbackIsNotCalledAgain) {
  auto frame = com::make<PlugFrame>(nullptr);
  auto first = com::make<Handler>(), second = com::make<Handler>();
  first->on_call = [&] { frame->unregisterTimer(second.get()); };
  ASSERT_EQ(frame->registerTimer(first.get(), 1), abi::kResultOk);
  ASSERT_EQ(frame->registerTimer(second.get(), 1), abi::kResultOk);
  wait_past(5);
  frame->pump();
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(second->calls, 0);  // due, but gone before its turn
  EXPECT_EQ(frame->unregisterTimer(second.get()), abi::kResultFalse);
  wait_past(5);
  frame->pump();
  EXPECT_EQ(first->calls, 2);
  EXPECT_EQ(second->calls, 0);

  // A descriptor handler that unregisters itself: its descriptor stays readable, it is called no more.
  ReadablePipe pipe;
  auto reader = com::make<Handler>();
  reader->on_call = [&] { frame->unregisterEventHandler(reader.get()); };
  ASSERT_EQ(frame->registerEventHandler(reader.get(), pipe.fds[0]), abi::kResultOk);
  frame->pump();
  frame->pump();
  EXPECT_EQ(reader->calls, 1);
  EXPECT_EQ(frame->registrations(), 1u);  // the first timer
}

TEST(Vst3RunLoop, AViewRemovedFromACallbackEndsEveryCall) {
  auto frame = com::make<PlugFrame>(nullptr);
  ReadablePipe pipe;
  auto closing = com::make<Handler>(), later = com::make<Handler>(), reader = com::make<Handler>();
  // The editor closes from inside a callback: the host forgets the whole run loop at once.
  closing->on_call = [&] { frame->clear_run_loop(); };
  ASSERT_EQ(frame->registerTimer(closing.get(), 1), abi::kResultOk);
  ASSERT_EQ(frame->registerTimer(later.get(), 1), abi::kResultOk);
  ASSERT_EQ(frame->registerEventHandler(reader.get(), pipe.fds[0]), abi::kResultOk);
  wait_past(5);
  frame->pump();
  EXPECT_EQ(closing->calls, 1);
  EXPECT_EQ(later->calls, 0);
  EXPECT_EQ(reader->calls, 0);
  EXPECT_EQ(frame->registrations(), 0u);
  wait_past(5);
  frame->pump();
  EXPECT_EQ(closing->calls + later->calls + reader->calls, 1);
}

TEST(Vst3RunLoop, TimersRegisteredByACallbackWaitForTheNextPumpAndKeepTheirInterval) {
  auto frame = com::make<PlugFrame>(nullptr);
  auto first = com::make<Handler>(), added = com::make<Handler>(), slow = com::make<Handler>();
  first->on_call = [&] {
    if (first->calls == 1) frame->registerTimer(added.get(), 0);  // 0 ms counts as 1 ms
  };
  ASSERT_EQ(frame->registerTimer(first.get(), 1), abi::kResultOk);
  ASSERT_EQ(frame->registerTimer(slow.get(), 60'000), abi::kResultOk);
  wait_past(5);
  frame->pump();
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(added->calls, 0);
  wait_past(5);
  frame->pump();
  EXPECT_EQ(added->calls, 1);
  EXPECT_EQ(slow->calls, 0);  // not due for a minute
}

TEST(Vst3RunLoop, OnlyFramesWithAWindowArePumped) {
  auto frame = com::make<PlugFrame>(nullptr);
  auto timer = com::make<Handler>();
  ASSERT_EQ(frame->registerTimer(timer.get(), 1), abi::kResultOk);
  wait_past(5);
  pump_run_loops();
  EXPECT_EQ(timer->calls, 0);
  frame->set_window(7);
  pump_run_loops();
  EXPECT_EQ(timer->calls, 1);
  frame->set_window(std::nullopt);
  wait_past(5);
  pump_run_loops();
  EXPECT_EQ(timer->calls, 1);
}

}  // namespace
}  // namespace vst3host::instance
