#pragma once
// Takes people out of calls whose media room no longer holds their connection. The media
// server's webhooks keep who is in which call, but one that crashed or restarted never sends the
// "left" and "finished" of the rooms it lost, and the service misses those sent while it was down
// itself; so now and then each media room with people in it is asked who is there, and the
// connections it does not list are let go. A media server that stops answering has lost its
// calls too: after a short grace everyone is let go.
#include <chrono>
#include <functional>
#include <optional>

namespace quib::realtime {
class Scheduler;
}
namespace quib::storage {
class Calls;
}

namespace quib::voice {

class MediaServer;

inline constexpr std::chrono::milliseconds kCallSweepEvery{10'000};
// While the media server does not answer, it is asked again this soon...
inline constexpr std::chrono::milliseconds kCallSweepRetry{2'000};
// ...and once it has not answered for this long, from the first pass it left unanswered, the
// calls end.
inline constexpr std::chrono::milliseconds kMediaServerGrace{10'000};

class CallSweep {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  CallSweep(storage::Calls& calls, MediaServer& media,
            Clock clock = std::chrono::steady_clock::now);
  // One pass; blocks while the media server is asked. False when it did not answer.
  bool sweep();
  // A pass now and then one every `every` (sooner while the media server does not answer), on
  // the scheduler's thread, for as long as it runs.
  void repeat(realtime::Scheduler& scheduler, std::chrono::milliseconds every = kCallSweepEvery);

 private:
  void let_everyone_go();

  storage::Calls& calls_;
  MediaServer& media_;
  Clock clock_;
  // The first pass of those in a row that the media server left unanswered.
  std::optional<std::chrono::steady_clock::time_point> silent_since_;
};

}  // namespace quib::voice
