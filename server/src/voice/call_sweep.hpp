#pragma once
// Takes people out of calls whose media room no longer holds their connection. The media
// server's webhooks keep who is in which call, but one that crashed or restarted never sends the
// "left" and "finished" of the rooms it lost, and the service misses those sent while it was down
// itself; so now and then each media room with people in it is asked who is there, and the
// connections it does not list are let go.
#include <chrono>

namespace quib::realtime {
class Scheduler;
}
namespace quib::storage {
class Calls;
}

namespace quib::voice {

class MediaServer;

inline constexpr std::chrono::milliseconds kCallSweepEvery{10'000};

class CallSweep {
 public:
  CallSweep(storage::Calls& calls, MediaServer& media) : calls_(calls), media_(media) {}
  // One pass; blocks while the media server is asked. Nothing changes when it does not answer.
  void sweep();
  // A pass now and then one every `every`, on the scheduler's thread, for as long as it runs.
  void repeat(realtime::Scheduler& scheduler, std::chrono::milliseconds every = kCallSweepEvery);

 private:
  storage::Calls& calls_;
  MediaServer& media_;
};

}  // namespace quib::voice
