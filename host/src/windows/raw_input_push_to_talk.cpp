// Push-to-talk with Windows raw input: a thread of its own owns a hidden message-only window
// that receives raw keyboard or mouse input in input-sink mode, so the key is heard whatever
// program has the focus and that program still gets it. No hook is installed and no input is
// swallowed. Binding changes arrive through the queue and a posted WM_APP.

#include <windows.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform.h"
#include "push_to_talk.h"
#include "windows/system_error.h"

namespace quib {

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollEveryMs = 100;
constexpr USHORT kGenericDesktop = 1;
constexpr USHORT kKeyboardUsage = 6;
constexpr USHORT kMouseUsage = 2;
// VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2: the polled keys of the button indexes 0 to 2.
constexpr int kFirstButtonKey = VK_MBUTTON;

Error lastError() {
  return win32Error(GetLastError());
}

class Win32RawInput final : public RawInputSource {
 public:
  explicit Win32RawInput(HWND window) : window_(window) {}

  Result<void> listen(InputDevice device) override {
    return registerDevice(device, RIDEV_INPUTSINK, window_);
  }
  Result<void> stopListening(InputDevice device) override {
    return registerDevice(device, RIDEV_REMOVE, nullptr);
  }

  void startPolling() override { SetTimer(window_, kPollTimer, kPollEveryMs, nullptr); }
  // A timer that cannot be stopped only polls an idle worker, which does nothing.
  void stopPolling() override { KillTimer(window_, kPollTimer); }

  bool isDown(const HeldInput& input) override {
    const int key = input.device == InputDevice::keyboard
                        ? static_cast<int>(input.code)
                        : kFirstButtonKey + static_cast<int>(input.code);
    return (GetAsyncKeyState(key) & 0x8000) != 0;
  }

 private:
  static Result<void> registerDevice(InputDevice device, DWORD flags, HWND target) {
    RAWINPUTDEVICE entry{};
    entry.usUsagePage = kGenericDesktop;
    entry.usUsage = device == InputDevice::keyboard ? kKeyboardUsage : kMouseUsage;
    entry.dwFlags = flags;
    entry.hwndTarget = target;
    if (!RegisterRawInputDevices(&entry, 1, sizeof entry)) return lastError();
    return {};
  }

  HWND window_;
};

// One raw input report, read into a buffer that holds a keyboard or mouse report; larger reports
// (other devices) do not fit and are ignored.
void deliver(HRAWINPUT handle, PushToTalkWorker& worker) {
  alignas(8) BYTE buffer[48];
  UINT size = sizeof buffer;
  const UINT read = GetRawInputData(handle, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER));
  if (read == 0 || read == static_cast<UINT>(-1)) return;
  const auto* input = reinterpret_cast<const RAWINPUT*>(buffer);
  if (input->header.dwType == RIM_TYPEKEYBOARD) {
    const RAWKEYBOARD& key = input->data.keyboard;
    worker.key(
        {{key.MakeCode, (key.Flags & RI_KEY_E0) != 0}, (key.Flags & RI_KEY_BREAK) == 0, key.VKey});
  } else if (input->header.dwType == RIM_TYPEMOUSE) {
    const USHORT flags = input->data.mouse.usButtonFlags;
    ButtonReport report;
    for (int index = 0; index < kMouseButtons; ++index) {
      // Middle, XBUTTON1 and XBUTTON2 take the flag pairs 0x10/0x20, 0x40/0x80, 0x100/0x200.
      const unsigned down = 0x10u << (2 * index);
      if (flags & down) report.downs |= 1u << index;
      if (flags & (down << 1)) report.ups |= 1u << index;
    }
    worker.buttons(report);
  }
}

void nameThread() {
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
  // Windows 10 1607 and later; older systems leave the thread unnamed.
  if (found) {
    reinterpret_cast<Describe>(reinterpret_cast<void (*)()>(found))(GetCurrentThread(),
                                                                    L"push-to-talk");
  }
}

class Win32PushToTalkThread final : public PushToTalkThread {
 public:
  // Starts the thread and waits until its window exists or could not be made.
  static Result<std::unique_ptr<Win32PushToTalkThread>> start(std::shared_ptr<BindQueue> queue,
                                                              std::function<void(bool)> announce) {
    auto thread = std::unique_ptr<Win32PushToTalkThread>(new Win32PushToTalkThread());
    std::promise<Result<HWND>> ready;
    std::future<Result<HWND>> made = ready.get_future();
    thread->thread_ = std::thread(
        [raw = thread.get(), &ready, queue = std::move(queue),
         announce = std::move(announce)]() mutable { raw->run(ready, *queue, announce); });
    Result<HWND> window = made.get();
    if (!window) {
      thread->thread_.join();
      return window.error();
    }
    thread->window_ = window.value();
    return thread;
  }

  ~Win32PushToTalkThread() override {
    PostThreadMessageW(threadId_.load(), WM_QUIT, 0, 0);
    thread_.join();
  }

  Result<void> wake() override {
    if (!PostMessageW(window_, WM_APP, 0, 0)) return lastError();
    return {};
  }

 private:
  Win32PushToTalkThread() = default;

  void run(std::promise<Result<HWND>>& ready, BindQueue& queue,
           const std::function<void(bool)>& announce) {
    nameThread();
    threadId_ = GetCurrentThreadId();
    HWND window = CreateWindowExW(0, L"STATIC", L"Quib push-to-talk", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
      ready.set_value(lastError());
      queue.close();
      return;
    }
    // From here on `ready` belongs to the starter, which may already have returned.
    ready.set_value(window);
    Win32RawInput input(window);
    PushToTalkWorker worker(input, announce);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == window) {
        switch (message.message) {
          case WM_APP:
            worker.apply(queue.take());
            break;
          case WM_INPUT:
            deliver(reinterpret_cast<HRAWINPUT>(message.lParam), worker);
            break;
          case WM_TIMER:
            if (message.wParam == kPollTimer) worker.poll();
            break;
          default:
            break;
        }
      }
      DispatchMessageW(&message);
    }
    queue.close();
    DestroyWindow(window);
  }

  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  HWND window_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<PushToTalk>> startPushToTalk(std::function<void(bool)> announce) {
  auto queue = std::make_shared<BindQueue>();
  auto thread = Win32PushToTalkThread::start(queue, std::move(announce));
  if (!thread) return thread.error();
  return std::make_unique<PushToTalk>(KeyCodes::pcScanCodes, std::move(queue),
                                      std::move(thread.value()));
}

}  // namespace quib
