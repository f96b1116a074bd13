#include "voice/call_sweep.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "log.hpp"
#include "realtime/scheduler.hpp"
#include "storage/calls.hpp"
#include "voice/media_rooms.hpp"
#include "voice/media_server.hpp"

namespace quib::voice {

CallSweep::CallSweep(storage::Calls& calls, MediaServer& media, Clock clock)
    : calls_(calls), media_(media), clock_(std::move(clock)) {}

bool CallSweep::sweep() {
  auto now = clock_();
  // The connections are read before the rooms are asked: one that joins meanwhile is listed in
  // the answer, or not among these. A sid names one connection, so an unlisted one has left.
  auto members = calls_.media_members();
  std::map<std::string, std::optional<std::vector<std::string>>> asked;
  bool answered = members.empty();
  for (const auto& member : members) {
    auto room = member.of == storage::MediaMember::Of::direct_call ? direct_media(member.id)
                                                                   : room_media(member.id);
    auto found = asked.find(room);
    if (found == asked.end()) found = asked.emplace(room, media_.connections(room)).first;
    const auto& sids = found->second;
    if (!sids) continue;
    answered = true;
    if (std::find(sids->begin(), sids->end(), member.sid) == sids->end())
      calls_.media_member_gone(member);
  }
  if (answered) {
    silent_since_.reset();
    return true;
  }
  // A silent pass may be a moment's trouble; silence over the grace is a media server gone.
  if (!silent_since_) silent_since_ = now;
  if (now - *silent_since_ >= kMediaServerGrace) let_everyone_go();
  return false;
}

void CallSweep::let_everyone_go() {
  log_line(
      "livekit: no answer for " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kMediaServerGrace).count()) +
      " s; its calls end");
  for (const auto& member : calls_.media_members()) calls_.media_member_gone(member);
}

void CallSweep::repeat(realtime::Scheduler& scheduler, std::chrono::milliseconds every) {
  scheduler.after(std::chrono::milliseconds(0), [this, &scheduler, every] {
    bool answered = true;
    try {
      answered = sweep();
    } catch (const std::exception& failure) {
      log_line(std::string("call sweep failed: ") + failure.what());
    }
    scheduler.after(answered ? every : std::min(every, kCallSweepRetry),
                    [this, &scheduler, every] { repeat(scheduler, every); });
  });
}

}  // namespace quib::voice
