#pragma once
// Takes people out of media rooms they may no longer be in: a member removed from (or leaving)
// a channel leaves its voice rooms' calls, a deleted room's or channel's media rooms close, and
// so does an ended direct call's. It
// follows the committed events, so that no feature has to remember it; the media server's part
// runs on its own thread, never on the request's.
#include <vector>

#include "realtime/events.hpp"

namespace quib::storage {
class Calls;
}

namespace quib::voice {

class MediaServer;

class CallCleanup {
 public:
  CallCleanup(storage::Calls& calls, MediaServer& media) : calls_(calls), media_(media) {}
  // Called after each commit, with its events.
  void committed(const std::vector<realtime::Event>& events);

 private:
  storage::Calls& calls_;
  MediaServer& media_;
};

}  // namespace quib::voice
