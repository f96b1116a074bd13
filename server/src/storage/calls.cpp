/*
 * Tracks who is connected to voice room calls and carries direct calls from ringing to their end.
 * A direct call is a row in direct_calls that exists only while the call is live: start inserts
 * it, answer_call stamps answered_at, and finish deletes it and tells both parties. Media
 * connections are kept apart, in call_members and direct_call_media, each with the sid of the
 * user's latest connection, so a leave counts only for that connection. The helpers taking a Write
 * run inside the caller's transaction and publish after the rows have changed.
 */
#include "storage/calls.hpp"

#include "storage/database.hpp"
#include "storage/friends.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// Includes the FROM clause, so callers append only WHERE or ORDER BY. The column order is the one
// read_call indexes by, so the two must change together.
constexpr const char* kCallColumns =
    "id, caller_id, callee_id, started_at, ring_until, answered_at FROM direct_calls";

DirectCall read_call(sqlite::Statement& row) {
  return {.id = row.text(0),
          .caller_id = row.text(1),
          .callee_id = row.text(2),
          .started_at = row.integer(3),
          .ring_until = row.integer(4),
          .answered_at = row.optional_integer(5)};
}

// Rowid order stands for join order. It holds because joined_room updates the row of someone who
// connects again instead of replacing it, so they keep their place.
std::vector<std::string> call_user_ids(sqlite::Connection& db, const std::string& room_id) {
  auto row = db.prepare("SELECT user_id FROM call_members WHERE room_id = ? ORDER BY rowid");
  row.bind(1, room_id);
  std::vector<std::string> ids;
  while (row.step()) ids.push_back(row.text(0));
  return ids;
}

// Sends the whole member list as it stands now, so it must run after the insert or delete it
// reports. When the last person has left, the list is empty.
void announce_room(Write& write, const std::string& channel_id, const std::string& room_id) {
  write.emit(realtime::call_updated({room_id, channel_id, call_user_ids(write.db, room_id)}));
}

std::optional<DirectCall> call_by_id(sqlite::Connection& db, const std::string& id) {
  auto row = db.prepare(std::string("SELECT ") + kCallColumns + " WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return read_call(row);
}

// The live call of the two, whoever placed it.
std::optional<DirectCall> call_between(sqlite::Connection& db, const std::string& one,
                                       const std::string& other) {
  // The numbered parameters let two bound ids cover both directions. One row is enough because
  // start looks here before it inserts, so two people share at most one live call.
  auto row = db.prepare(std::string("SELECT ") + kCallColumns +
                        " WHERE (caller_id = ?1 AND callee_id = ?2) OR "
                        "(caller_id = ?2 AND callee_id = ?1)");
  row.bind(1, one).bind(2, other);
  if (!row.step()) return std::nullopt;
  return read_call(row);
}

// Whether the user is in a call that keeps them from another: an answered one, a ringing one
// they placed, and with `ringing_incoming_counts` also one that rings for them.
bool has_call(sqlite::Connection& db, const std::string& user_id, bool ringing_incoming_counts) {
  // With A ringing B, A has a call under either flag value, since A placed it. B has one only when
  // the flag is true, until answered_at is set and the call counts for both.
  auto row = db.prepare(
      "SELECT 1 FROM direct_calls WHERE (caller_id = ?1 OR callee_id = ?1) AND "
      "(answered_at IS NOT NULL OR caller_id = ?1 OR ?2) LIMIT 1");
  row.bind(1, user_id).bind(2, int64_t{ringing_incoming_counts ? 1 : 0});
  return row.step();
}

// Turns a call to one party's side: the callee sees it as incoming with the caller as the other
// person, and the caller sees the reverse. If the other user's row cannot be found, the view
// carries an empty User instead of failing.
DirectCallView view_for(sqlite::Connection& db, const DirectCall& call,
                        const std::string& user_id) {
  bool incoming = call.callee_id == user_id;
  auto other = rows::user(db, incoming ? call.caller_id : call.callee_id);
  return {call, other.value_or(User{}), incoming};
}

// Each party gets an event with their own view, because `other` and `incoming` differ between the
// two sides. The function passed in decides which kind of event it is.
void announce_both(Write& write, const DirectCall& call,
                   realtime::Event (*made)(std::string, DirectCallView)) {
  for (const auto& party : {call.caller_id, call.callee_id})
    write.emit(made(party, view_for(write.db, call, party)));
}

// Every end of a direct call in this code goes through here. The events are built from the
// caller's copy of the call, so they still have the ids after the row is gone. Each event names
// the recipient first and the other party third.
void finish(Write& write, const DirectCall& call, CallEnd reason) {
  write.db.prepare("DELETE FROM direct_calls WHERE id = ?").bind(1, call.id).run();
  write.emit(realtime::direct_call_ended(call.caller_id, call.id, call.callee_id, reason));
  write.emit(realtime::direct_call_ended(call.callee_id, call.id, call.caller_id, reason));
}

DirectCall answer_call(Write& write, DirectCall call, int64_t now) {
  write.db.prepare("UPDATE direct_calls SET answered_at = ? WHERE id = ?")
      .bind(1, now)
      .bind(2, call.id)
      .run();
  // The copy has to follow the row, since the events and the returned call are made from it and
  // would otherwise still show a ringing call.
  call.answered_at = now;
  announce_both(write, call, realtime::direct_call_answered);
  return call;
}

}  // namespace

bool Calls::is_voice_room(const std::string& channel_id, const std::string& room_id) {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare("SELECT 1 FROM rooms WHERE id = ? AND channel_id = ? AND kind = 'voice'");
    row.bind(1, room_id).bind(2, channel_id);
    return row.step();
  });
}

std::vector<RoomCall> Calls::room_calls_for(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    // Inner joins leave out voice rooms with nobody in their call. The loop below starts a new
    // entry whenever the room id changes, so it relies on this order: rows (r1, ann), (r1, bob),
    // (r2, cy) become two calls, the first with two users.
    auto row = db.prepare(
        "SELECT call_members.room_id, call_members.channel_id, call_members.user_id "
        "FROM members JOIN rooms ON rooms.channel_id = members.channel_id AND rooms.kind = 'voice' "
        "JOIN call_members ON call_members.room_id = rooms.id "
        "WHERE members.user_id = ? "
        "ORDER BY members.rowid, rooms.position, call_members.rowid");
    row.bind(1, user_id);
    std::vector<RoomCall> calls;
    while (row.step()) {
      auto room_id = row.text(0);
      if (calls.empty() || calls.back().room_id != room_id)
        calls.push_back({room_id, row.text(1), {}});
      calls.back().user_ids.push_back(row.text(2));
    }
    return calls;
  });
}

bool Calls::joined_room(const std::string& room_id, const std::string& user_id,
                        const std::string& sid) {
  return db_.write([&](Write& write) {
    auto& db = write.db;
    // Checks in one query that the room exists, is a voice room and belongs to a channel the user
    // is a member of. If any of these fails, nothing is written.
    auto room = db.prepare(
        "SELECT rooms.channel_id FROM rooms JOIN members ON members.channel_id = rooms.channel_id "
        "AND members.user_id = ? WHERE rooms.id = ? AND rooms.kind = 'voice'");
    room.bind(1, user_id).bind(2, room_id);
    if (!room.step()) return false;
    auto channel_id = room.text(0);
    // Tried before the insert so that a second connection only replaces the sid. The list of
    // people has not changed then, so no event is sent, and a later leave of the earlier
    // connection no longer matches in left_room.
    db.prepare("UPDATE call_members SET sid = ? WHERE room_id = ? AND user_id = ?")
        .bind(1, sid)
        .bind(2, room_id)
        .bind(3, user_id)
        .run();
    if (db.changes() > 0) return true;  // another connection of someone already in the call
    db.prepare("INSERT INTO call_members (room_id, channel_id, user_id, sid) VALUES (?, ?, ?, ?)")
        .bind(1, room_id)
        .bind(2, channel_id)
        .bind(3, user_id)
        .bind(4, sid)
        .run();
    announce_room(write, channel_id, room_id);
    return true;
  });
}

bool Calls::first_webhook(const std::string& id, int64_t valid_until_s, int64_t now_s) {
  return db_.write([&](Write& write) {
    // An id is kept through its last valid second: with valid_until 100 it is still there at 100
    // and goes at 101. Cleaning up on each call keeps the table from growing without end.
    write.db.prepare("DELETE FROM webhook_events WHERE valid_until < ?").bind(1, now_s).run();
    write.db.prepare("INSERT OR IGNORE INTO webhook_events (id, valid_until) VALUES (?, ?)")
        .bind(1, id)
        .bind(2, valid_until_s)
        .run();
    // The ignored insert of a repeated id changes 0 rows and a new id changes 1, so this count
    // tells them apart without a separate lookup.
    return write.db.changes() > 0;
  });
}

void Calls::left_room(const std::string& room_id, const std::string& user_id,
                      const std::string& sid) {
  db_.write([&](Write& write) {
    // The sid must match too. If someone reconnected and joined_room stored the new sid, the late
    // leave of the old connection deletes nothing, and they stay in the call with no event.
    auto row = write.db.prepare(
        "DELETE FROM call_members WHERE room_id = ? AND user_id = ? AND sid = ? "
        "RETURNING channel_id");
    row.bind(1, room_id).bind(2, user_id).bind(3, sid);
    if (!row.step()) return;
    auto channel_id = row.text(0);
    row.run();
    announce_room(write, channel_id, room_id);
  });
}

void Calls::room_finished(const std::string& room_id) {
  db_.write([&](Write& write) {
    // Deletes everyone in the room's call and returns one row per person. The first row is enough,
    // as it supplies the channel id for the single event, which then carries an empty list. A room
    // with nobody in its call publishes nothing.
    auto row = write.db.prepare("DELETE FROM call_members WHERE room_id = ? RETURNING channel_id");
    row.bind(1, room_id);
    if (!row.step()) return;
    auto channel_id = row.text(0);
    row.run();
    announce_room(write, channel_id, room_id);
  });
}

std::vector<std::string> Calls::drop_member(const std::string& channel_id,
                                            const std::string& user_id) {
  return db_.write([&](Write& write) {
    auto row = write.db.prepare(
        "DELETE FROM call_members WHERE channel_id = ? AND user_id = ? RETURNING room_id");
    row.bind(1, channel_id).bind(2, user_id);
    std::vector<std::string> rooms;
    while (row.step()) rooms.push_back(row.text(0));
    // Announced only after all the deletes are done, so each list already lacks the user.
    for (const auto& room_id : rooms) announce_room(write, channel_id, room_id);
    return rooms;
  });
}

// Unlike drop_member, this publishes no call.updated, and neither does drop_room.
std::vector<std::string> Calls::drop_channel(const std::string& channel_id) {
  return db_.write([&](Write& write) {
    auto row = write.db.prepare("DELETE FROM call_members WHERE channel_id = ? RETURNING room_id");
    row.bind(1, channel_id);
    std::vector<std::string> rooms;
    while (row.step())
      if (rooms.empty() || rooms.back() != row.text(0)) rooms.push_back(row.text(0));
    return rooms;
  });
}

void Calls::drop_room(const std::string& room_id) {
  db_.write([&](Write& write) {
    write.db.prepare("DELETE FROM call_members WHERE room_id = ?").bind(1, room_id).run();
  });
}

std::vector<DirectCallView> Calls::direct_calls_of(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    // The id breaks ties between calls started at the same time, which keeps the order stable.
    auto row = db.prepare(std::string("SELECT ") + kCallColumns +
                          " WHERE caller_id = ?1 OR callee_id = ?1 ORDER BY started_at, id");
    row.bind(1, user_id);
    std::vector<DirectCall> calls;
    while (row.step()) calls.push_back(read_call(row));
    std::vector<DirectCallView> views;
    views.reserve(calls.size());
    for (const auto& call : calls) views.push_back(view_for(db, call, user_id));
    return views;
  });
}

std::variant<StartedCall, CallRefusal> Calls::start(const std::string& caller_id,
                                                    const std::string& callee_id,
                                                    const std::string& new_id, int64_t now,
                                                    int64_t ring_ms) {
  return db_.write([&](Write& write) -> std::variant<StartedCall, CallRefusal> {
    auto& db = write.db;
    auto callee = rows::user(db, callee_id);
    // A missing user, a deleted one and the caller's own id all get the same answer.
    if (!callee || callee->deleted || callee_id == caller_id) return CallRefusal::not_found;
    if (!friendship::exists(db, caller_id, callee_id)) return CallRefusal::not_friends;
    // Must come before the has_call checks below, since a call the caller already placed to this
    // person would count there as in_call. Starting again while it rings returns that call as it
    // is: new_id goes unused, ring_until does not move and no event is sent.
    if (auto existing = call_between(db, caller_id, callee_id)) {
      if (existing->answered_at) return CallRefusal::in_call;
      if (existing->caller_id == caller_id)
        return StartedCall{view_for(db, *existing, caller_id), StartedCall::How::rings_already};
      // They are ringing us: calling back answers, unless we are busy elsewhere.
      if (has_call(db, caller_id, false)) return CallRefusal::in_call;
      auto answered = answer_call(write, *existing, now);
      return StartedCall{view_for(db, answered, caller_id), StartedCall::How::answered};
    }
    // The two checks differ on purpose in the flag. A call ringing for the caller does not stop
    // them from calling someone else, but a call ringing for the callee makes them busy.
    if (has_call(db, caller_id, false)) return CallRefusal::in_call;
    if (has_call(db, callee_id, true)) return CallRefusal::busy;
    // With now 10000 and ring_ms 30000, ring_until is 40000, and answer accepts the call up to
    // 39999. The insert below leaves out answered_at, and a row without it is one that ringing
    // finds.
    DirectCall call{.id = new_id,
                    .caller_id = caller_id,
                    .callee_id = callee_id,
                    .started_at = now,
                    .ring_until = now + ring_ms,
                    .answered_at = std::nullopt};
    db.prepare(
          "INSERT INTO direct_calls (id, caller_id, callee_id, started_at, ring_until) "
          "VALUES (?, ?, ?, ?, ?)")
        .bind(1, call.id)
        .bind(2, call.caller_id)
        .bind(3, call.callee_id)
        .bind(4, call.started_at)
        .bind(5, call.ring_until)
        .run();
    announce_both(write, call, realtime::direct_call_created);
    return StartedCall{view_for(db, call, caller_id), StartedCall::How::rings};
  });
}

std::variant<DirectCallView, CallRefusal> Calls::answer(const std::string& callee_id,
                                                        const std::string& caller_id, int64_t now) {
  return db_.write([&](Write& write) -> std::variant<DirectCallView, CallRefusal> {
    auto& db = write.db;
    auto call = call_between(db, callee_id, caller_id);
    // call_between matches either direction, so the callee check keeps a caller from answering
    // their own call. A call whose ring time has run out is refused even if ring_over has not
    // removed it yet.
    if (!call || call->callee_id != callee_id || call->answered_at || call->ring_until <= now)
      return CallRefusal::not_found;
    // The flag is false because the call being answered is itself ringing for this user and would
    // otherwise always count. A call they have answered or placed elsewhere still refuses this
    // one.
    if (has_call(db, callee_id, false)) return CallRefusal::in_call;
    return view_for(db, answer_call(write, *call, now), callee_id);
  });
}

bool Calls::end(const std::string& user_id, const std::string& other_id) {
  return db_.write([&](Write& write) {
    auto call = call_between(write.db, user_id, other_id);
    if (!call) return false;
    // The answered state is tested first because it outranks the side: once answered, either party
    // ends the call. While it rings, the callee declines it and the caller cancels it.
    auto reason = call->answered_at            ? CallEnd::ended
                  : call->callee_id == user_id ? CallEnd::declined
                                               : CallEnd::cancelled;
    finish(write, *call, reason);
    return true;
  });
}

void Calls::ring_over(const std::string& call_id) {
  db_.write([&](Write& write) {
    auto call = call_by_id(write.db, call_id);
    // Does nothing when the call was answered or ended before its ring time ran out. Looking it up
    // by id also means a newer call between the same two people is not touched.
    if (call && !call->answered_at) finish(write, *call, CallEnd::unanswered);
  });
}

bool Calls::joined_direct(const std::string& call_id, const std::string& user_id,
                          const std::string& sid) {
  return db_.write([&](Write& write) {
    auto call = call_by_id(write.db, call_id);
    if (!call || (call->caller_id != user_id && call->callee_id != user_id)) return false;
    // Keeps one row per party holding the latest sid, so connecting again replaces the earlier
    // connection. The call need not be answered yet for a party to join its media room.
    write.db
        .prepare(
            "INSERT INTO direct_call_media (call_id, user_id, sid) VALUES (?, ?, ?) "
            "ON CONFLICT (call_id, user_id) DO UPDATE SET sid = excluded.sid")
        .bind(1, call_id)
        .bind(2, user_id)
        .bind(3, sid)
        .run();
    return true;
  });
}

void Calls::left_direct(const std::string& call_id, const std::string& user_id,
                        const std::string& sid) {
  db_.write([&](Write& write) {
    auto& db = write.db;
    db.prepare("DELETE FROM direct_call_media WHERE call_id = ? AND user_id = ? AND sid = ?")
        .bind(1, call_id)
        .bind(2, user_id)
        .bind(3, sid)
        .run();
    // Nothing deleted means the leave belonged to a connection that was already replaced or
    // removed, so it must not end the call.
    if (db.changes() == 0) return;
    auto call = call_by_id(db, call_id);
    // A ringing call outlives a party leaving its media room; it ends through end or ring_over.
    if (!call || !call->answered_at) return;
    auto someone = db.prepare("SELECT 1 FROM direct_call_media WHERE call_id = ?");
    someone.bind(1, call_id);
    // If ann and bob are both connected and ann leaves, bob's row keeps the call going. When bob
    // leaves too, no row is left and the call ends.
    if (!someone.step()) finish(write, *call, CallEnd::ended);
  });
}

void Calls::direct_finished(const std::string& call_id) {
  db_.write([&](Write& write) {
    auto call = call_by_id(write.db, call_id);
    // Only an answered call ends here, so a media room closing during the ringing does not cut the
    // ringing short.
    if (call && call->answered_at) finish(write, *call, CallEnd::ended);
  });
}

std::vector<DirectCall> Calls::ringing() {
  return db_.read([&](sqlite::Connection& db) {
    // Does not look at ring_until, so calls whose ring time has already passed are returned as
    // well and can still be given to ring_over.
    auto row = db.prepare(std::string("SELECT ") + kCallColumns + " WHERE answered_at IS NULL");
    std::vector<DirectCall> calls;
    while (row.step()) calls.push_back(read_call(row));
    return calls;
  });
}

std::vector<MediaMember> Calls::media_members() {
  return db_.read([&](sqlite::Connection& db) {
    // The constant in the first column marks the table a row came from, 0 for voice rooms and 1
    // for direct calls, and the loop turns it into MediaMember::Of.
    auto row = db.prepare(
        "SELECT 0, room_id, user_id, sid FROM call_members UNION ALL "
        "SELECT 1, call_id, user_id, sid FROM direct_call_media");
    std::vector<MediaMember> members;
    while (row.step())
      members.push_back(
          {.of = row.integer(0) ? MediaMember::Of::direct_call : MediaMember::Of::room,
           .id = row.text(1),
           .user_id = row.text(2),
           .sid = row.text(3)});
    return members;
  });
}

// Opens no write of its own, as both methods called do. Because the sid is passed on, a user who
// reconnected after media_members was read keeps their new connection.
void Calls::media_member_gone(const MediaMember& member) {
  if (member.of == MediaMember::Of::direct_call)
    left_direct(member.id, member.user_id, member.sid);
  else
    left_room(member.id, member.user_id, member.sid);
}

}  // namespace quib::storage
