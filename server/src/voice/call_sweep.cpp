#include "voice/call_sweep.hpp"

#include <algorithm>
#include <string>

#include "log.hpp"
#include "realtime/scheduler.hpp"
#include "storage/calls.hpp"
#include "voice/media_rooms.hpp"
#include "voice/media_server.hpp"

namespace quib::voice {

void CallSweep::sweep() {
  // The connections are read before the rooms are asked for: one that joins meanwhile is in a
  // room the answer lists, or not among these.
  auto members = calls_.media_members();
  if (members.empty()) return;
  auto open = media_.open_rooms();
  if (!open) return;
  for (const auto& member : members) {
    auto room = member.of == storage::MediaMember::Of::direct_call ? direct_media(member.id)
                                                                   : room_media(member.id);
    if (std::find(open->begin(), open->end(), room) == open->end())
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
