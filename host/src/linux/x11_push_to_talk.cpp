// Push-to-talk on X11: a thread with a display connection of its own selects XInput2 raw key and
// button events on the root window. Raw events are copies of what the devices send, so nothing
// is grabbed and the focused program still gets the key. X key codes are evdev codes plus 8.
// Without X11 (a Wayland session) no program may see another's input; the host then says that it
// hears keys in its own window only.

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform.h"
#include "push_to_talk.h"

// After Qt: Xlib's macros (None, Bool, Status, ...) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quib {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollEvery = std::chrono::milliseconds(100);
constexpr int kKeyCodeOffset = 8;

// X buttons of the mouse bindings, by button index: middle, back, forward.
constexpr int kButtons[kMouseButtons] = {2, 8, 9};

Error errnoError(const char* what) {
  return Error{std::string(what) + ": " + std::strerror(errno)};
}

class X11RawInput final : public RawInputSource {
 public:
  X11RawInput(Display* display, int pointer) : display_(display), pointer_(pointer) {}

  Result<void> listen(InputDevice device) override { return select(device, true); }
  Result<void> stopListening(InputDevice device) override { return select(device, false); }

  void startPolling() override {
    polling_ = true;
    nextPoll_ = Clock::now() + kPollEvery;
  }
  void stopPolling() override { polling_ = false; }

  bool isDown(const HeldInput& input) override {
    if (input.device == InputDevice::keyboard) {
      char keys[32] = {};
      XQueryKeymap(display_, keys);
      const std::uint32_t code = input.code;
      return code < 256 && (keys[code / 8] & (1 << (code % 8))) != 0;
    }
    if (input.code >= kMouseButtons) return false;
    const int button = kButtons[input.code];
    Window root = 0, child = 0;
    double rootX = 0, rootY = 0, x = 0, y = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    const bool queried =
        XIQueryPointer(display_, pointer_, DefaultRootWindow(display_), &root, &child, &rootX,
                       &rootY, &x, &y, &buttons, &modifiers, &group) != 0;
    const bool down = queried && button / 8 < buttons.mask_len && XIMaskIsSet(buttons.mask, button);
    if (buttons.mask) XFree(buttons.mask);
    return down;
  }

  // Milliseconds to the next poll for poll(2), or -1 while nothing is polled.
  int msToPoll() const {
    if (!polling_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll_ - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  }

  bool pollDue() {
    if (!polling_ || Clock::now() < nextPoll_) return false;
    nextPoll_ += kPollEvery;
    return true;
  }

 private:
  Result<void> select(InputDevice device, bool on) {
    bool& selected = device == InputDevice::keyboard ? keys_ : buttons_;
    selected = on;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (keys_) {
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawKeyRelease);
    }
    if (buttons_) {
      XISetMask(bits, XI_RawButtonPress);
      XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    if (XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1) != Success) {
      selected = !on;
      return Error{"the X server refused to report raw input"};
    }
    // The selection is in force once the server has it, so the answer waits for that.
    XSync(display_, False);
    return {};
  }

  Display* display_;
  int pointer_;
  bool keys_ = false;
  bool buttons_ = false;
  bool polling_ = false;
  Clock::time_point nextPoll_;
};

class X11PushToTalkThread final : public PushToTalkThread {
 public:
  X11PushToTalkThread(Display* display, int opcode, int pointer, int wake,
                      std::shared_ptr<BindQueue> queue, std::function<void(bool)> announce)
      : display_(display), opcode_(opcode), wake_(wake), input_(display, pointer) {
    thread_ = std::thread([this, queue = std::move(queue), announce = std::move(announce)] {
      run(*queue, announce);
    });
    pthread_setname_np(thread_.native_handle(), "push-to-talk");
  }

  ~X11PushToTalkThread() override {
    stopping_ = true;
    (void)wake();
    thread_.join();
    XCloseDisplay(display_);
    close(wake_);
  }

  Result<void> wake() override {
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) != sizeof one) return errnoError("the worker was not woken");
    return {};
  }

 private:
  void run(BindQueue& queue, const std::function<void(bool)>& announce) {
    PushToTalkWorker worker(input_, announce);
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopping_) {
      // Replies to our own requests may have queued events without the socket showing them.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        deliver(event, worker);
      }
      if (::poll(fds, 2, input_.msToPoll()) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!read(wake_, &count, sizeof count);
        worker.apply(queue.take());
      }
      if (input_.pollDue()) worker.poll();
    }
    queue.close();
  }

  void deliver(XEvent& event, PushToTalkWorker& worker) {
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != opcode_) return;
    if (!XGetEventData(display_, &cookie)) return;
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    switch (cookie.evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease:
        if (raw->detail >= kKeyCodeOffset) {
          worker.key({{static_cast<std::uint16_t>(raw->detail - kKeyCodeOffset), false},
                      cookie.evtype == XI_RawKeyPress,
                      static_cast<std::uint32_t>(raw->detail)});
        }
        break;
      case XI_RawButtonPress:
      case XI_RawButtonRelease:
        for (int index = 0; index < kMouseButtons; ++index) {
          if (raw->detail != kButtons[index]) continue;
          const unsigned bit = 1u << index;
          worker.buttons(cookie.evtype == XI_RawButtonPress ? ButtonReport{bit, 0}
                                                            : ButtonReport{0, bit});
        }
        break;
      default:
        break;
    }
    XFreeEventData(display_, &cookie);
  }

  Display* display_;
  int opcode_;
  int wake_;
  X11RawInput input_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<PushToTalk>> startPushToTalk(std::function<void(bool)> announce) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    return std::make_unique<PushToTalk>(KeyCodes::evdev, PushToTalkReach::window);
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return Error{"push-to-talk could not connect to the X server"};
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 1;  // raw events reach the root window whatever is grabbed
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2 ||
      (major == 2 && minor < 1)) {
    XCloseDisplay(display);
    return Error{"the X server offers no XInput 2.1, which push-to-talk needs"};
  }
  int pointer = 0;
  XIGetClientPointer(display, 0, &pointer);
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    Error failed = errnoError("push-to-talk could not start");
    XCloseDisplay(display);
    return failed;
  }
  auto queue = std::make_shared<BindQueue>();
  auto thread = std::make_unique<X11PushToTalkThread>(display, opcode, pointer, wake, queue,
                                                      std::move(announce));
  return std::make_unique<PushToTalk>(KeyCodes::evdev, std::move(queue), std::move(thread));
}

}  // namespace quib
