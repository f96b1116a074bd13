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

void CallSweep::sweep() {
  // The connections are read before the rooms are asked: one that joins meanwhile is listed in
  // the answer, or not among these. A sid names one connection, so an unlisted one has left.
  std::map<std::string, std::optional<std::vector<std::string>>> asked;
  for (const auto& member : calls_.media_members()) {
    auto room = member.of == storage::MediaMember::Of::direct_call ? direct_media(member.id)
                                                                   : room_media(member.id);
    auto found = asked.find(room);
    if (found == asked.end()) found = asked.emplace(room, media_.connections(room)).first;
    const auto& sids = found->second;
    if (sids && std::find(sids->begin(), sids->end(), member.sid) == sids->end())
      calls_.media_member_gone(member);
  }
}

void CallSweep::repeat(realtime::Scheduler& scheduler, std::chrono::milliseconds every) {
  scheduler.after(std::chrono::milliseconds(0), [this, &scheduler, every] {
    try {
      sweep();
    } catch (const std::exception& failure) {
      log_line(std::string("call sweep failed: ") + failure.what());
    }
    scheduler.after(every, [this, &scheduler, every] { repeat(scheduler, every); });
  });
}

}  // namespace quib::voice
