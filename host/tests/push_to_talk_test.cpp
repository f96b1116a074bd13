/*
 * Drives the push-to-talk worker, and the PushToTalk object above it, with input and failures
 * chosen by the test. For the worker, a list of Steps goes through play(), which feeds them in
 * order to a new worker and collects the reports, the bind replies and the calls made to the
 * input. For PushToTalk, a bind travels through a BindQueue and a wake to the worker, and the
 * reply comes back through a promise. FakeThread runs its onWake inside wake(), so no real thread
 * is needed.
 */
#include "push_to_talk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

// Raw input that records what the worker asks of it; `down` is what a poll sees.
class FakeInput final : public RawInputSource {
 public:
  // Listening and polling calls in order. Single polls are kept apart in `polled`, so they do not
  // clutter this list.
  std::vector<std::string> calls;
  // Calls to refuse, spelled as they are recorded, such as "listen mouse".
  std::vector<std::string> failing;
  bool down = false;
  std::vector<std::uint32_t> polled;

  Result<void> listen(InputDevice device) override { return step("listen " + name(device)); }
  Result<void> stopListening(InputDevice device) override { return step("stop " + name(device)); }
  void startPolling() override { calls.emplace_back("poll on"); }
  void stopPolling() override { calls.emplace_back("poll off"); }
  bool isDown(const HeldInput& input) override {
    polled.push_back(input.code);
    return down;
  }

 private:
  static std::string name(InputDevice device) {
    return device == InputDevice::keyboard ? "keyboard" : "mouse";
  }
  // The call is recorded before it may be refused, so a failed attempt is still seen in `calls`.
  Result<void> step(const std::string& call) {
    calls.push_back(call);
    for (const std::string& f : failing) {
      if (f == call) return Error{call + " refused (0x80070005)"};
    }
    return {};
  }
};

constexpr KeyId kV{0x2F, false};
constexpr KeyId kB{0x30, false};
// The left and right keys share a code, 0x1D here and 0x38 below, and differ only in the flag.
// Comparing codes alone would confuse them.
constexpr KeyId kControlLeft{0x1D, false};
constexpr KeyId kControlRight{0x1D, true};
constexpr KeyId kAltLeft{0x38, false};
constexpr KeyId kAltRight{0x38, true};

// One event for the worker. `kind` decides which of the other fields play() reads; the rest keep
// their defaults.
struct Step {
  enum class Kind { bind, key, buttons, poll } kind;
  Binding binding{};
  KeyReport key{};
  ButtonReport buttons{};
  bool seesDown = false;
};

Step bindTo(Binding binding) {
  return {Step::Kind::bind, binding};
}
// Every key report carries 86 as its third value, whatever the key. It differs from the codes in
// the KeyIds, so a test can tell which of the two is polled.
Step down(KeyId key) {
  return {Step::Kind::key, {}, {key, true, 86u}};
}
Step up(KeyId key) {
  return {Step::Kind::key, {}, {key, false, 86u}};
}
// Both arguments are bit masks in which bit n stands for button n: 0b010 is the button of
// MouseBinding{1}.
Step mouse(unsigned downs, unsigned ups) {
  return {Step::Kind::buttons, {}, {}, {downs, ups}};
}
Step poll(bool seesDown) {
  return {Step::Kind::poll, {}, {}, {}, seesDown};
}

// The caller owns this record and passes it in, so it can set `input.failing` before the run and
// read `input.calls` after it.
struct Played {
  std::vector<bool> emitted;
  std::vector<std::string> replies;  // "ok" or the error, one per bind
  FakeInput input;
};

void play(const std::vector<Step>& steps, Played& run) {
  PushToTalkWorker worker(run.input, [&](bool pressed) { run.emitted.push_back(pressed); });
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::bind: {
        std::vector<BindCommand> commands;
        commands.push_back({step.binding, {}});
        // The future has to be taken before the commands are moved into the worker. apply() must
        // answer before it returns: get() waits on this same thread, so a missing reply would hang
        // the test.
        auto answer = commands.back().reply.get_future();
        worker.apply(std::move(commands));
        Result<void> reply = answer.get();
        run.replies.push_back(reply ? "ok" : reply.error().message);
        break;
      }
      case Step::Kind::key:
        worker.key(step.key);
        break;
      case Step::Kind::buttons:
        worker.buttons(step.buttons);
        break;
      case Step::Kind::poll:
        // Set just before the poll, because the worker asks isDown() during it.
        run.input.down = step.seesDown;
        worker.poll();
        break;
    }
  }
}

TEST(PushToTalkWorker, ReportsEachPressOnceAndEachReleaseOnce) {
  const KeyBinding v{kV};
  const MouseBinding back{1};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<bool> emitted;
  };
  // Two cases deserve a trace. For a lost key-up, poll(true) has seen the key held, so the next
  // poll(false) releases it; without that first sighting a poll releases nothing. With up and down
  // in one report, the first report finds nothing held and presses, the second is a repeat, and
  // the third releases without pressing again, giving true, false.
  const std::vector<Case> cases = {
      {"a held key repeats: one true, then one false",
       {bindTo(v), down(kV), down(kV), poll(true), down(kV), poll(true), down(kV), up(kV)},
       {true, false}},
      {"other keys change nothing", {bindTo(v), down(kB), up(kB), down(kV), up(kB)}, {true}},
      {"ControlLeft ignores the right Control",
       {bindTo(KeyBinding{kControlLeft}), down(kControlRight), up(kControlRight),
        down(kControlLeft), up(kControlLeft)},
       {true, false}},
      {"AltRight ignores the left Alt",
       {bindTo(KeyBinding{kAltRight}), down(kAltLeft), up(kAltLeft)},
       {}},
      {"a key-up without a press says nothing", {bindTo(v), up(kV)}, {}},
      {"nothing is reported while unbound", {down(kV), up(kV), mouse(0b111, 0)}, {}},
      {"unbinding stops the reports", {bindTo(v), bindTo(NoBinding{}), down(kV)}, {}},
      {"rebinding while held releases first",
       {bindTo(v), down(kV), bindTo(KeyBinding{kB})},
       {true, false}},
      {"the new binding works after a rebind",
       {bindTo(v), down(kV), bindTo(KeyBinding{kB}), up(kV), down(kB), up(kB)},
       {true, false, true, false}},
      {"a poll that has not seen the key down keeps waiting for the key-up",
       {bindTo(v), down(kV), poll(false), poll(false), up(kV)},
       {true, false}},
      {"a poll that has not seen the key down does not release it",
       {bindTo(v), down(kV), poll(false), poll(false)},
       {true}},
      {"a poll that has not seen the button down does not release it",
       {bindTo(back), mouse(0b010, 0), poll(false)},
       {true}},
      {"a lost key-up: the poll releases once it has seen the key down",
       {bindTo(v), down(kV), poll(true), poll(false), up(kV), poll(false)},
       {true, false}},
      {"polls while idle do nothing", {bindTo(v), poll(true), poll(false)}, {}},
      {"a button press and release",
       {bindTo(back), mouse(0b010, 0), mouse(0, 0b010)},
       {true, false}},
      {"other buttons and keys do not count for a button",
       {bindTo(back), mouse(0b101, 0), mouse(0, 0b101), down(kV)},
       {}},
      {"a key binding ignores buttons", {bindTo(v), mouse(0b111, 0)}, {}},
      {"up is read before down in one report",
       {bindTo(back), mouse(0b010, 0b010), mouse(0b010, 0), mouse(0b010, 0b010)},
       {true, false}},
      {"a second down of the held button is ignored",
       {bindTo(back), mouse(0b010, 0), mouse(0b010, 0), mouse(0, 0b010)},
       {true, false}},
  };
  for (const Case& c : cases) {
    Played run;
    play(c.steps, run);
    EXPECT_EQ(run.emitted, c.emitted) << c.name;
  }
}

// The binding moves from key to button while the key is held. That must end polling and stop the
// keyboard before the mouse is listened to. The late key-up then changes nothing, and the second
// unbind makes no call at all.
TEST(PushToTalkWorker, RegistersOnlyTheBoundDeviceClassAndPollsOnlyWhilePressed) {
  Played run;
  play({bindTo(KeyBinding{kV}), down(kV), poll(true), bindTo(MouseBinding{2}), mouse(0b100, 0),
        poll(true), up(kV), mouse(0, 0b100), bindTo(NoBinding{}), bindTo(NoBinding{})},
       run);
  EXPECT_EQ(run.input.calls,
            (std::vector<std::string>{"listen keyboard", "poll on", "poll off", "stop keyboard",
                                      "listen mouse", "poll on", "poll off", "stop mouse"}));
  // A key is polled by the code its press reported, a button by its index.
  EXPECT_EQ(run.input.polled, (std::vector<std::uint32_t>{86u, 2u}));
  // Four binds give four replies; unbinding when nothing is bound also succeeds.
  EXPECT_EQ(run.replies, (std::vector<std::string>(4, "ok")));
}

// The old device is stopped before the new one is started. If the start fails, the old binding is
// already gone; if the stop fails, the start is not tried. Either way the key and button pressed
// afterwards must report nothing.
TEST(PushToTalkWorker, AFailedChangeLeavesNoBinding) {
  struct Case {
    const char* failing;
    std::string reply;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"listen mouse",
       "listen mouse refused (0x80070005)",
       {"listen keyboard", "stop keyboard", "listen mouse"}},
      {"stop keyboard", "stop keyboard refused (0x80070005)", {"listen keyboard", "stop keyboard"}},
  };
  for (const Case& c : cases) {
    Played run;
    run.input.failing = {c.failing};
    play({bindTo(KeyBinding{kV}), bindTo(MouseBinding{0}), down(kV), mouse(0b001, 0)}, run);
    EXPECT_EQ(run.replies, (std::vector<std::string>{"ok", c.reply})) << c.failing;
    EXPECT_EQ(run.input.calls, c.calls) << c.failing;
    EXPECT_EQ(run.emitted, std::vector<bool>{}) << c.failing << ": neither binding is in force";
  }
}

// The worker's thread as the host state sees it; `onWake` stands for the thread's loop.
class FakeThread final : public PushToTalkThread {
 public:
  // Left empty, wake() succeeds but nobody takes the command from the queue.
  std::function<Result<void>()> onWake;
  // The counter belongs to the test, because the thread object is moved into PushToTalk and cannot
  // be asked afterwards.
  int* wakes;
  explicit FakeThread(int* count) : wakes(count) {}
  Result<void> wake() override {
    ++*wakes;
    return onWake ? onWake() : Result<void>{};
  }
};

// A zero in `wakes` marks a bind that fails before the thread is woken: the name is refused or the
// queue is closed. In the other cases the wake happens once, and the answer depends on what it
// does.
TEST(PushToTalk, BindAnswersWhatTheWorkerAnswersOrWhyItCannot) {
  struct Case {
    const char* name;
    std::optional<std::string> binding;
    std::string answer;  // "ok" or the error
    int wakes;
  };
  // Each case builds its worker's behaviour from its name.
  const std::vector<Case> cases = {
      {"answered", "KeyV", "ok", 1},
      {"answered", std::nullopt, "ok", 1},
      {"refused by the system", "MouseBack", "listen mouse refused (0x80070005)", 1},
      {"refused name", "Escape", "Escape cannot be used", 0},
      {"refused name", "keyv", "keyv cannot be used", 0},
      {"worker ended", "KeyV", "sending on a closed channel", 0},
      {"wake fails", "KeyV", "the worker was not woken: Bad file descriptor", 1},
      {"worker stuck", "KeyV", "timed out waiting on channel", 1},
      {"worker dropped it", "KeyV", "channel is empty and sending half is closed", 1},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    int wakes = 0;
    // Shared, so that the test can play the worker's side of the same queue that PushToTalk sends
    // on.
    auto queue = std::make_shared<BindQueue>();
    auto thread = std::make_unique<FakeThread>(&wakes);
    FakeInput input;
    input.failing = {"listen mouse"};
    PushToTalkWorker worker(input, [](bool) {});
    if (name == "answered" || name == "refused by the system") {
      // The lambda holds references to `worker` and `queue`. Both are declared before
      // `pushToTalk`, so they are destroyed after it.
      thread->onWake = [&] {
        worker.apply(queue->take());
        return Result<void>{};
      };
    } else if (name == "worker ended") {
      queue->close();
    } else if (name == "wake fails") {
      thread->onWake = [] {
        return Result<void>{Error{"the worker was not woken: Bad file descriptor"}};
      };
    } else if (name == "worker dropped it") {
      // Taking the commands and discarding them destroys their promises, so bind learns at once
      // that no reply will come instead of waiting for the timeout.
      thread->onWake = [&] {
        queue->take();
        return Result<void>{};
      };
    }
    PushToTalk pushToTalk(KeyCodes::pcScanCodes, queue, std::move(thread));
    EXPECT_EQ(pushToTalk.reach(), PushToTalkReach::global);
    // "worker stuck" sets no onWake, so its command stays in the queue and this case waits out the
    // 20 ms.
    Result<void> bound = pushToTalk.bind(c.binding, std::chrono::milliseconds(20));
    EXPECT_EQ(bound ? "ok" : bound.error().message, c.answer) << name;
    EXPECT_EQ(wakes, c.wakes) << name;
  }
}

// With window reach there is neither queue nor thread to pass in, yet an unusable name is still
// refused with the same message.
TEST(PushToTalk, WindowReachChecksTheNameAndWatchesNothing) {
  PushToTalk pushToTalk(KeyCodes::evdev, PushToTalkReach::window);
  EXPECT_EQ(reachName(pushToTalk.reach()), "window");
  EXPECT_TRUE(pushToTalk.bind("ControlRight"));
  EXPECT_TRUE(pushToTalk.bind(std::nullopt));
  Result<void> refused = pushToTalk.bind("MetaLeft");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "MetaLeft cannot be used");
}

}  // namespace
}  // namespace quib
