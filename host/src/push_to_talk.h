#pragma once

// The global push-to-talk key: the host state that commands reach (`PushToTalk`), the queue
// that carries binding changes to the worker thread, and the worker's rules (press states,
// auto-repeat, the poll safety net) against the platform's raw input (`RawInputSource`).

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "push_to_talk_binding.h"
#include "result.h"

namespace quib {

// How far the host hears the binding: everywhere, or only while its own window has the focus
// (a session whose window system shows no program another's input).
enum class PushToTalkReach { global, window };
std::string_view reachName(PushToTalkReach reach);

// One binding change on its way to the worker, with the channel its answer goes back on.
struct BindCommand {
  Binding binding;
  std::promise<Result<void>> reply;
};

// Commands from any thread to the worker; closed once the worker has ended.
class BindQueue {
 public:
  // False when the queue is closed.
  bool push(BindCommand command);
  std::vector<BindCommand> take();
  // Refuses later pushes; commands still waiting are dropped, which their senders hear.
  void close();

 private:
  std::mutex mutex_;
  std::vector<BindCommand> waiting_;
  bool closed_ = false;
};

// The platform's push-to-talk thread as the host state sees it.
class PushToTalkThread {
 public:
  // Ends the thread and waits for it.
  virtual ~PushToTalkThread() = default;
  // Tells the thread that commands wait in the queue; the system's text when that fails.
  virtual Result<void> wake() = 0;
};

// The registered host state: the sending end of the worker's queue.
class PushToTalk {
 public:
  // A host that hears keys only in its own window: bindings are checked and nothing is watched.
  PushToTalk(KeyCodes codes, PushToTalkReach reach);
  PushToTalk(KeyCodes codes, std::shared_ptr<BindQueue> queue,
             std::unique_ptr<PushToTalkThread> thread);

  PushToTalkReach reach() const { return reach_; }

  // Binds `binding` (nullopt unbinds), waiting up to `wait` for the worker's answer.
  Result<void> bind(const std::optional<std::string>& binding,
                    std::chrono::milliseconds wait = std::chrono::seconds(2));

 private:
  KeyCodes codes_;
  PushToTalkReach reach_;
  std::shared_ptr<BindQueue> queue_;
  std::unique_ptr<PushToTalkThread> thread_;
};

enum class InputDevice { keyboard, mouse };

// The input whose state the poll reads: for a key the code the platform reported with its press,
// for a mouse button its index.
struct HeldInput {
  InputDevice device = InputDevice::keyboard;
  std::uint32_t code = 0;
};

// A key going down or up, with the platform's code to poll it by.
struct KeyReport {
  KeyId key;
  bool down = false;
  std::uint32_t pollCode = 0;
};

// The buttons of one mouse report that went down and up, one bit per button index.
struct ButtonReport {
  unsigned downs = 0;
  unsigned ups = 0;
};

// The platform's raw input, used by the worker thread only.
class RawInputSource {
 public:
  virtual ~RawInputSource() = default;
  // Starts or stops receiving raw input of the device class while any program has the focus.
  virtual Result<void> listen(InputDevice device) = 0;
  virtual Result<void> stopListening(InputDevice device) = 0;
  // The poll timer: PushToTalkWorker::poll every 100 ms until stopped.
  virtual void startPolling() = 0;
  virtual void stopPolling() = 0;
  // Whether the system sees the input down now.
  virtual bool isDown(const HeldInput& input) = 0;
};

// The worker's state and rules; every call comes from the worker thread.
class PushToTalkWorker {
 public:
  // `announce` sends the "push-to-talk" event with true (down) or false (up).
  PushToTalkWorker(RawInputSource& input, std::function<void(bool)> announce);

  // The binding changes waiting in the queue, in order, each answered.
  void apply(std::vector<BindCommand> commands);
  void key(const KeyReport& report);
  void buttons(const ButtonReport& report);
  void poll();

 private:
  enum class Press { idle, pressed, held };

  Result<void> rebind(const Binding& next);
  void press(HeldInput held);
  void release();

  RawInputSource& input_;
  std::function<void(bool)> announce_;
  Binding binding_ = NoBinding{};
  HeldInput held_;
  Press state_ = Press::idle;
};

}  // namespace quib
