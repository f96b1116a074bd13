/*
 * Turns requests between two people into friendships and keeps both sides informed through events.
 * Friends::ask either stores a request or, when the other person has already asked, goes straight
 * to befriend, which accept uses too. Each public method runs its checks and changes inside one
 * read or write, so limits and duplicates are judged on the same state that is changed. The
 * friendship functions take a connection or write already open, so that other storage code can use
 * them within its own transaction.
 */
#include "storage/friends.hpp"

#include "storage/blocks.hpp"
#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

std::optional<User> user_named(sqlite::Connection& db, const std::string& username) {
  auto row =
      db.prepare(std::string("SELECT ") + rows::kUserColumns + " FROM users WHERE username = ?");
  row.bind(1, username);
  if (!row.step()) return std::nullopt;
  return rows::read_user(row);
}

// A count(*) without GROUP BY yields exactly one row, holding 0 when nothing matches, so the
// result of step() needs no check. The SQL must have a single parameter, the user id.
int64_t count(sqlite::Connection& db, const char* sql, const std::string& user_id) {
  auto row = db.prepare(sql);
  row.bind(1, user_id);
  row.step();
  return row.integer(0);
}

// Each friendship has one row under either person's id, so counting by user_id alone counts every
// friend once.
int64_t friend_count(sqlite::Connection& db, const std::string& user_id) {
  return count(db, "SELECT count(*) FROM friendships WHERE user_id = ?", user_id);
}

// Hidden requests count as well, so the sender's limit behaves the same whether or not the other
// person blocked them.
int64_t waiting_count(sqlite::Connection& db, const std::string& user_id) {
  return count(db, "SELECT count(*) FROM friend_requests WHERE from_id = ?", user_id);
}

struct Request {
  bool hidden = false;
};

// Looks in one direction only, so the order of the ids matters. An empty result means no request;
// a found one may still be hidden, and callers must decide whether this user may know of it.
std::optional<Request> request(sqlite::Connection& db, const std::string& from_id,
                               const std::string& to_id) {
  auto row = db.prepare("SELECT hidden FROM friend_requests WHERE from_id = ? AND to_id = ?");
  row.bind(1, from_id).bind(2, to_id);
  if (!row.step()) return std::nullopt;
  return Request{row.integer(0) != 0};
}

// Makes the two friends in place of any request between them; friend.added tells each (and
// takes the request off their lists).
std::variant<Friend, FriendRefusal> befriend(Write& write, const User& user, const User& other,
                                             int64_t now) {
  auto& db = write.db;
  // Both people need room, and the check comes before any write, so a refusal leaves the waiting
  // request in place. Someone with 999 friends can gain one more; at 1000 they cannot.
  if (friend_count(db, user.id) >= kFriendsPerUser || friend_count(db, other.id) >= kFriendsPerUser)
    return FriendRefusal::too_many_friends;
  db.prepare(
        "DELETE FROM friend_requests WHERE (from_id = ?1 AND to_id = ?2) OR "
        "(from_id = ?2 AND to_id = ?1)")
      .bind(1, user.id)
      .bind(2, other.id)
      .run();
  // One statement stores both directions with the same since, which lets exists() look at a single
  // direction.
  db.prepare(
        "INSERT INTO friendships (user_id, friend_id, since) VALUES (?1, ?2, ?3), (?2, ?1, ?3)")
      .bind(1, user.id)
      .bind(2, other.id)
      .bind(3, now)
      .run();
  // The first argument is the person told and the second holds their new friend, so the two calls
  // swap the users.
  write.emit(realtime::friend_added(other.id, {user, now}));
  write.emit(realtime::friend_added(user.id, {other, now}));
  return Friend{other, now};
}

}  // namespace

FriendList Friends::list(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    FriendList list;
    // The user columns take positions 0 to 3, which puts since at 4. Adding a column to
    // kUserColumns would shift it here and in the request query below.
    auto friends = db.prepare(std::string("SELECT ") + rows::kUserColumns +
                              ", friendships.since FROM friendships JOIN users ON users.id = "
                              "friendships.friend_id WHERE friendships.user_id = ? "
                              "ORDER BY friendships.rowid");
    friends.bind(1, user_id);
    while (friends.step()) list.friends.push_back({rows::read_user(friends), friends.integer(4)});

    // A hidden request shows to its sender only.
    auto requests = db.prepare(
        std::string("SELECT ") + rows::kUserColumns +
        ", waiting.incoming FROM (SELECT to_id AS other, 0 AS incoming, created_at, rowid AS "
        "made FROM friend_requests WHERE from_id = ?1 UNION ALL SELECT from_id, 1, created_at, "
        "rowid FROM friend_requests WHERE to_id = ?1 AND hidden = 0) AS waiting "
        "JOIN users ON users.id = waiting.other ORDER BY waiting.created_at DESC, waiting.made "
        "DESC");
    // The first half of the union takes every outgoing request, hidden or not, while the second
    // leaves hidden ones out. The rowid, carried along as made, settles the order of requests
    // created at the same time.
    requests.bind(1, user_id);
    while (requests.step())
      list.requests.push_back(
          {rows::read_user(requests), requests.integer(4) ? FriendRequest::Direction::incoming
                                                          : FriendRequest::Direction::outgoing});
    return list;
  });
}

// The order of the checks decides which refusal is given. A block set by the user is reported to
// them; one set by the other person only shows up later, as the hidden flag.
Asked Friends::ask(const std::string& user_id, const std::string& username, int64_t now) {
  return db_.write([&](Write& write) -> Asked {
    auto& db = write.db;
    auto other = user_named(db, username);
    if (!other) return FriendRefusal::no_user;
    if (other->id == user_id) return FriendRefusal::own_username;
    auto user = rows::user(db, user_id);
    if (!user) return FriendRefusal::not_found;
    if (blocking::has_blocked(db, user_id, other->id)) return FriendRefusal::blocked;
    if (friendship::exists(db, user_id, other->id)) return FriendRefusal::already_friends;
    // A hidden request gives already_asked just like a visible one, so asking again reveals no
    // block.
    if (request(db, user_id, other->id)) return FriendRefusal::already_asked;
    // Asked already by them (also while hidden from a block since lifted): both want it.
    if (request(db, other->id, user_id)) {
      // befriend returns a variant of two types and Asked has three, so the result is unpacked
      // before it is returned. If either person is at the friend limit, the other's request stays
      // waiting.
      auto made = befriend(write, *user, *other, now);
      if (auto* refusal = std::get_if<FriendRefusal>(&made)) return *refusal;
      return std::get<Friend>(made);
    }
    // Checked only after the case above, so a user with 100 requests waiting can still become
    // friends with someone who asked them.
    if (waiting_count(db, user_id) >= kWaitingRequestsPerUser)
      return FriendRefusal::too_many_waiting;

    // Someone who blocked the sender is never asked, and the sender is not told so.
    bool hidden = blocking::has_blocked(db, other->id, user_id);
    db.prepare(
          "INSERT INTO friend_requests (from_id, to_id, created_at, hidden) VALUES (?, ?, ?, ?)")
        .bind(1, user_id)
        .bind(2, other->id)
        .bind(3, now)
        .bind(4, int64_t{hidden})
        .run();
    // Event and return value are the same for a hidden request as for a visible one, which keeps
    // the block from the sender.
    FriendRequest outgoing{*other, FriendRequest::Direction::outgoing};
    write.emit(realtime::friend_request_created(user_id, outgoing));
    if (!hidden)
      write.emit(
          realtime::friend_request_created(other->id, {*user, FriendRequest::Direction::incoming}));
    return outgoing;
  });
}

std::variant<Friend, FriendRefusal> Friends::accept(const std::string& user_id,
                                                    const std::string& other_id, int64_t now) {
  return db_.write([&](Write& write) -> std::variant<Friend, FriendRefusal> {
    auto& db = write.db;
    // Looked up from the other person to the user, so nobody can accept a request they sent
    // themselves. A hidden one gets the same answer as none at all.
    auto asked = request(db, other_id, user_id);
    if (!asked || asked->hidden) return FriendRefusal::not_found;
    auto user = rows::user(db, user_id);
    auto other = rows::user(db, other_id);
    if (!user || !other) return FriendRefusal::not_found;
    return befriend(write, *user, *other, now);
  });
}

bool Friends::drop_request(const std::string& user_id, const std::string& other_id) {
  return db_.write([&](Write& write) {
    // Only the incoming direction is tested for hidden. The sender of a hidden request sees it in
    // their list and must be able to cancel it.
    auto incoming = request(write.db, other_id, user_id);
    if (incoming && incoming->hidden) return false;  // never there for this user
    return friendship::drop_request(write, user_id, other_id);
  });
}

bool Friends::remove(const std::string& user_id, const std::string& other_id) {
  return db_.write([&](Write& write) {
    // friendship::end returns nothing, so the check here supplies the answer for the caller.
    if (!friendship::exists(write.db, user_id, other_id)) return false;
    friendship::end(write, user_id, other_id);
    return true;
  });
}

namespace friendship {

bool exists(sqlite::Connection& db, const std::string& user_id, const std::string& other_id) {
  auto row = db.prepare("SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?");
  row.bind(1, user_id).bind(2, other_id);
  return row.step();
}

void end(Write& write, const std::string& user_id, const std::string& other_id) {
  write.db
      .prepare(
          "DELETE FROM friendships WHERE (user_id = ?1 AND friend_id = ?2) OR "
          "(user_id = ?2 AND friend_id = ?1)")
      .bind(1, user_id)
      .bind(2, other_id)
      .run();
  // changes() reports on the latest completed statement, so it has to be read straight after the
  // DELETE. Without a friendship neither person gets an event.
  if (write.db.changes() == 0) return;
  write.emit(realtime::friend_removed(user_id, other_id));
  write.emit(realtime::friend_removed(other_id, user_id));
}

bool drop_request(Write& write, const std::string& user_id, const std::string& other_id) {
  // Tries both directions and stops at the first hit, which is enough because at most one request
  // waits between two people.
  for (const auto& [from, to] : {std::pair{user_id, other_id}, std::pair{other_id, user_id}}) {
    auto found = request(write.db, from, to);
    if (!found) continue;
    write.db.prepare("DELETE FROM friend_requests WHERE from_id = ? AND to_id = ?")
        .bind(1, from)
        .bind(2, to)
        .run();
    // The sender is told in every case. For a hidden request from A to B, A gets this event and B
    // gets none, since B never saw the request.
    write.emit(realtime::friend_request_deleted(from, to));
    if (!found->hidden) write.emit(realtime::friend_request_deleted(to, from));
    return true;
  }
  return false;
}

}  // namespace friendship

}  // namespace quib::storage
