/*
 * Carries a binding change from the thread that asks for it to the worker that owns the raw input,
 * and turns the worker's key and button reports into down and up announcements. bind() parses the
 * name, queues a command with a promise, wakes the thread and blocks on the future, which apply()
 * answers. Threads share the queue under its mutex; the worker's binding and press state have no
 * lock and depend on a single calling thread.
 */
#include "push_to_talk.h"

#include <utility>

namespace quib {

std::string_view reachName(PushToTalkReach reach) {
  return reach == PushToTalkReach::global ? "global" : "window";
}

bool BindQueue::push(BindCommand command) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  waiting_.push_back(std::move(command));
  return true;
}

std::vector<BindCommand> BindQueue::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(waiting_, {});
}

void BindQueue::close() {
  // Declared before the lock so that it is destroyed after the mutex is released. Destroying an
  // unanswered promise breaks it, which wakes a sender waiting in bind() with a future_error.
  std::vector<BindCommand> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped = std::exchange(waiting_, {});
}

PushToTalk::PushToTalk(KeyCodes codes, PushToTalkReach reach) : codes_(codes), reach_(reach) {}

PushToTalk::PushToTalk(KeyCodes codes, std::shared_ptr<BindQueue> queue,
                       std::unique_ptr<PushToTalkThread> thread)
    : codes_(codes),
      reach_(PushToTalkReach::global),
      queue_(std::move(queue)),
      thread_(std::move(thread)) {}

Result<void> PushToTalk::bind(const std::optional<std::string>& binding,
                              std::chrono::milliseconds wait) {
  Binding parsed = NoBinding{};
  if (binding) {
    std::optional<Binding> known = parseBinding(*binding, codes_);
    if (!known) return Error{*binding + " cannot be used"};
    parsed = *known;
  }
  // Keys outside the window cannot be heard here; the page listens in its own window.
  if (!thread_) return {};

  BindCommand command{parsed, {}};
  // The future has to be taken before the command, and the promise in it, moves into the queue.
  std::future<Result<void>> answer = command.reply.get_future();
  if (!queue_->push(std::move(command))) return Error{"sending on a closed channel"};
  if (auto woken = thread_->wake(); !woken) return woken;
  // A timeout does not withdraw the command: the worker may still apply it later, and its answer
  // then goes unread.
  if (answer.wait_for(wait) != std::future_status::ready) {
    return Error{"timed out waiting on channel"};
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Error{"channel is empty and sending half is closed"};
  }
}

namespace {

std::optional<InputDevice> deviceOf(const Binding& binding) {
  if (std::holds_alternative<KeyBinding>(binding)) return InputDevice::keyboard;
  if (std::holds_alternative<MouseBinding>(binding)) return InputDevice::mouse;
  return std::nullopt;
}

}  // namespace

PushToTalkWorker::PushToTalkWorker(RawInputSource& input, std::function<void(bool)> announce)
    : input_(input), announce_(std::move(announce)) {}

void PushToTalkWorker::apply(std::vector<BindCommand> commands) {
  for (BindCommand& command : commands) command.reply.set_value(rebind(command.binding));
}

Result<void> PushToTalkWorker::rebind(const Binding& next) {
  // Comes first so that a change in mid-press still announces the up; once the binding is
  // replaced, the old key's up report no longer matches.
  release();
  // A failed change leaves no binding rather than the old one.
  Binding previous = std::exchange(binding_, NoBinding{});
  if (auto device = deviceOf(previous)) {
    if (auto stopped = input_.stopListening(*device); !stopped) return stopped;
  }
  if (auto device = deviceOf(next)) {
    if (auto listening = input_.listen(*device); !listening) return listening;
  }
  binding_ = next;
  return {};
}

void PushToTalkWorker::key(const KeyReport& report) {
  const auto* bound = std::get_if<KeyBinding>(&binding_);
  if (!bound || bound->key != report.key) return;
  if (!report.down) {
    release();
  } else if (state_ == Press::idle) {
    // A down while pressed is the key's auto-repeat.
    press({InputDevice::keyboard, report.pollCode});
  }
}

void PushToTalkWorker::buttons(const ButtonReport& report) {
  const auto* bound = std::get_if<MouseBinding>(&binding_);
  if (!bound) return;
  // Button 1 gives the mask 0b10. Ups are tested before downs, so a report with both bits set ends
  // released.
  const unsigned bit = 1u << bound->button;
  if (report.ups & bit) {
    release();
  } else if ((report.downs & bit) && state_ == Press::idle) {
    press({InputDevice::mouse, static_cast<std::uint32_t>(bound->button)});
  }
}

void PushToTalkWorker::poll() {
  if (state_ == Press::idle) return;
  if (input_.isDown(held_)) {
    state_ = Press::held;
  } else if (state_ == Press::held) {
    // A key-up report was lost; until the poll has seen the input down, the system's state may
    // not show it at all, so only a held input is released here.
    release();
  }
}

void PushToTalkWorker::press(HeldInput held) {
  held_ = held;
  state_ = Press::pressed;
  input_.startPolling();
  announce_(true);
}

void PushToTalkWorker::release() {
  // Makes repeated releases harmless: a key-up that follows a release by the poll announces
  // nothing, and each down gets at most one up.
  if (state_ == Press::idle) return;
  state_ = Press::idle;
  input_.stopPolling();
  announce_(false);
}

}  // namespace quib
