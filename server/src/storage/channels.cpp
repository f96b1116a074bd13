/*
 * Answers questions about channels and changes them, with each method handing one lambda to the
 * database's read or write. Reads run on a lent read-only connection, while writes share one
 * writing connection under a lock, so a check and the change that rests on it cannot be split by
 * another write. A write does its checks before its first changing statement; a refusal is an
 * ordinary return value, so the transaction still commits, but with nothing in it. Events are
 * queued on the Write and go out after the commit.
 */
#include "storage/channels.hpp"

#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// Expects an unstepped statement with its parameters bound, and the id and name as the first two
// columns. The order is the query's own.
std::vector<Channel> read_channels(sqlite::Statement& row) {
  std::vector<Channel> channels;
  while (row.step()) channels.push_back({row.text(0), row.text(1)});
  return channels;
}

// The query must take the channel id as its one parameter. A bare count(*) yields one row even
// when nothing matches, so the step needs no check and an unknown channel counts as 0.
int64_t count(sqlite::Connection& db, const char* sql, const std::string& channel_id) {
  auto row = db.prepare(sql);
  row.bind(1, channel_id);
  row.step();
  return row.integer(0);
}

int64_t member_count(sqlite::Connection& db, const std::string& channel_id) {
  return count(db, "SELECT count(*) FROM members WHERE channel_id = ?", channel_id);
}

// Both callers ask this after finding that the person concerned is an admin, so an answer of 1
// means that person is the last one.
int64_t admin_count(sqlite::Connection& db, const std::string& channel_id) {
  return count(db, "SELECT count(*) FROM members WHERE channel_id = ? AND role = 'admin'",
               channel_id);
}

}  // namespace

// The rowid of the membership row stands for the time of joining. Leaving deletes that row, so
// someone who returns finds the channel at the end of their list.
std::vector<Channel> Channels::of_user(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare(
        "SELECT channels.id, channels.name FROM members "
        "JOIN channels ON channels.id = members.channel_id "
        "WHERE members.user_id = ? ORDER BY members.rowid");
    row.bind(1, user_id);
    return read_channels(row);
  });
}

std::vector<Channel> Channels::shared(const std::string& user_id, const std::string& other_id) {
  return db_.read([&](sqlite::Connection& db) {
    // Joins the membership table to itself: a channel is kept when it has a row for each person,
    // and the rowid of the first person's row decides the order.
    auto row = db.prepare(
        "SELECT channels.id, channels.name FROM members AS mine "
        "JOIN members AS theirs ON theirs.channel_id = mine.channel_id AND theirs.user_id = ?2 "
        "JOIN channels ON channels.id = mine.channel_id "
        "WHERE mine.user_id = ?1 ORDER BY mine.rowid");
    row.bind(1, user_id).bind(2, other_id);
    return read_channels(row);
  });
}

std::optional<Role> Channels::role(const std::string& user_id, const std::string& channel_id) {
  return db_.read([&](sqlite::Connection& db) { return rows::role(db, channel_id, user_id); });
}

Changed<Channel> Channels::create(const std::string& creator_id, const Channel& channel,
                                  int64_t now) {
  return db_.write([&](Write& write) -> Changed<Channel> {
    auto& db = write.db;
    // Counted in the same transaction as the insert, so two creations at once cannot both take the
    // last free place.
    if (rows::channels_of(db, creator_id) >= rows::kChannelsPerUser)
      return Refused::too_many_channels;
    db.prepare("INSERT INTO channels (id, name, created_at) VALUES (?, ?, ?)")
        .bind(1, channel.id)
        .bind(2, channel.name)
        .bind(3, now)
        .run();
    // Committed together with the channel row, so a new channel is never seen without an admin.
    rows::add_member(db, channel.id, creator_id, Role::admin, now);
    write.emit(realtime::channel_created(creator_id, channel));
    return channel;
  });
}

Changed<Channel> Channels::rename(const std::string& channel_id, const std::string& name) {
  return db_.write([&](Write& write) -> Changed<Channel> {
    auto channel = rows::channel(write.db, channel_id);
    if (!channel) return Refused::not_found;
    // An unchanged name succeeds without an update or an event, so repeating a rename is harmless.
    if (channel->name == name) return *channel;
    channel->name = name;
    write.db.prepare("UPDATE channels SET name = ? WHERE id = ?")
        .bind(1, name)
        .bind(2, channel_id)
        .run();
    write.emit(realtime::channel_updated(*channel));
    return *channel;
  });
}

void Channels::remove(const std::string& channel_id, int64_t now) {
  db_.write([&](Write& write) {
    // Removing a channel that is already gone does nothing and publishes nothing.
    if (rows::channel(write.db, channel_id)) rows::delete_channel(write, channel_id, now);
  });
}

std::vector<Member> Channels::members(const std::string& channel_id) {
  return db_.read([&](sqlite::Connection& db) {
    // The user columns take places 0 to 3, which puts the role at 4. A change to kUserColumns has
    // to move that index too.
    auto row = db.prepare(std::string("SELECT ") + rows::kUserColumns +
                          ", members.role FROM members JOIN users ON users.id = members.user_id "
                          "WHERE members.channel_id = ? ORDER BY members.rowid");
    row.bind(1, channel_id);
    std::vector<Member> members;
    while (row.step())
      members.push_back(
          {rows::read_user(row), row.text(4) == "admin" ? Role::admin : Role::member});
    return members;
  });
}

Changed<Member> Channels::set_role(const std::string& channel_id, const std::string& user_id,
                                   Role role) {
  return db_.write([&](Write& write) -> Changed<Member> {
    auto& db = write.db;
    auto member = rows::member(db, channel_id, user_id);
    if (!member) return Refused::not_found;
    // Comes before the admin count, so setting the last admin to admin again succeeds instead of
    // being refused.
    if (member->role == role) return *member;
    // Also when the admin is alone: a channel without an admin could never be managed again.
    if (member->role == Role::admin && admin_count(db, channel_id) == 1) return Refused::last_admin;
    db.prepare("UPDATE members SET role = ? WHERE channel_id = ? AND user_id = ?")
        .bind(1, role == Role::admin ? "admin" : "member")
        .bind(2, channel_id)
        .bind(3, user_id)
        .run();
    member->role = role;
    write.emit(realtime::member_updated(channel_id, *member));
    return *member;
  });
}

std::optional<Refused> Channels::remove_member(const std::string& channel_id,
                                               const std::string& actor_id,
                                               const std::string& user_id, int64_t now) {
  return db_.write([&](Write& write) -> std::optional<Refused> {
    auto& db = write.db;
    // Both roles are read before anything is decided, so an actor from outside the channel gets
    // not_found, not forbidden.
    auto actor = rows::role(db, channel_id, actor_id);
    auto target = rows::role(db, channel_id, user_id);
    if (!actor || !target) return Refused::not_found;
    bool leaving = actor_id == user_id;
    if (!leaving && *actor != Role::admin) return Refused::forbidden;
    // Has to come before the last_admin check, or an admin alone in the channel could never leave
    // it. With one member the channel goes; with three members and one admin, that admin is
    // refused below.
    if (leaving && member_count(db, channel_id) == 1) {
      rows::delete_channel(write, channel_id, now);
      return std::nullopt;
    }
    // Needed just for leaving: someone who removes another person is an admin and stays, so the
    // channel keeps one.
    if (leaving && *target == Role::admin && admin_count(db, channel_id) == 1)
      return Refused::last_admin;

    db.prepare("DELETE FROM members WHERE channel_id = ? AND user_id = ?")
        .bind(1, channel_id)
        .bind(2, user_id)
        .run();
    // What they had read means nothing once they are out; a return starts from what is there.
    db.prepare(
          "DELETE FROM read_positions WHERE user_id = ? "
          "AND conversation_id IN (SELECT id FROM rooms WHERE channel_id = ?)")
        .bind(1, user_id)
        .bind(2, channel_id)
        .run();
    // Leaving by oneself is not recorded, so it does not count against older invites. A repeated
    // removal overwrites the time, keeping one row per person and channel.
    if (!leaving)
      db.prepare(
            "INSERT INTO removals (channel_id, user_id, removed_at) VALUES (?, ?, ?) "
            "ON CONFLICT (channel_id, user_id) DO UPDATE SET removed_at = excluded.removed_at")
          .bind(1, channel_id)
          .bind(2, user_id)
          .bind(3, now)
          .run();
    write.emit(realtime::member_removed(channel_id, user_id));
    return std::nullopt;
  });
}

}  // namespace quib::storage
