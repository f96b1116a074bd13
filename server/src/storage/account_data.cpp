/*
 * Reads a user's stored data for export through one snapshot on a read connection. The helpers
 * each run one query and return its rows; read() gathers them into one AccountData, hands that to
 * the head callback, then passes the messages on one by one as rows arrive, so they are never all
 * held in memory. Both callbacks run while the snapshot is open, so a slow one keeps it open
 * longer.
 */
#include "storage/account_data.hpp"

#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// One snapshot for several statements on a read connection (each would take its own).
class Snapshot {
 public:
  // In SQLite a plain BEGIN is deferred: the snapshot is fixed by the first SELECT, not here.
  explicit Snapshot(sqlite::Connection& db) : db_(db) { db_.exec("BEGIN"); }
  Snapshot(const Snapshot&) = delete;
  // Also runs on the early return for an unknown user and when a callback throws. A destructor
  // must not let an exception out, hence the catch.
  ~Snapshot() {
    try {
      db_.exec("COMMIT");
    } catch (...) {  // a read-only transaction has nothing to lose
    }
  }

 private:
  sqlite::Connection& db_;
};

std::vector<SessionEntry> sessions(sqlite::Connection& db, const std::string& user_id) {
  std::vector<SessionEntry> found;
  // The id settles the order of sessions created at the same time, so repeated exports list them
  // alike.
  auto row = db.prepare(
      "SELECT id, transport, created_at, last_used_at FROM sessions WHERE user_id = ? "
      "ORDER BY created_at, id");
  row.bind(1, user_id);
  while (row.step()) found.push_back({row.text(0), row.text(1), row.integer(2), row.integer(3)});
  return found;
}

std::vector<MembershipEntry> memberships(sqlite::Connection& db, const std::string& user_id) {
  std::vector<MembershipEntry> found;
  // Any role text other than admin is read as member.
  auto row = db.prepare(
      "SELECT channels.id, channels.name, members.role, members.joined_at FROM members "
      "JOIN channels ON channels.id = members.channel_id WHERE members.user_id = ? "
      "ORDER BY members.rowid");
  row.bind(1, user_id);
  while (row.step())
    found.push_back({Channel{row.text(0), row.text(1)},
                     row.text(2) == "admin" ? Role::admin : Role::member, row.integer(3)});
  return found;
}

std::vector<InviteEntry> invites(sqlite::Connection& db, const std::string& user_id) {
  std::vector<InviteEntry> found;
  // Lists invites the user made, not those the user received. NULL in the optional columns becomes
  // an empty optional.
  auto row = db.prepare(
      "SELECT id, channel_id, invited_user, created_at, expires_at, uses, max_uses, withdrawn_at "
      "FROM invites WHERE created_by = ? ORDER BY created_at, id");
  row.bind(1, user_id);
  while (row.step())
    found.push_back({row.text(0), row.text(1), row.optional_text(2), row.integer(3), row.integer(4),
                     row.integer(5), row.optional_integer(6), row.optional_integer(7)});
  return found;
}

// Shared by friends, requests and blocks. The SQL must take the user id as its only parameter and
// return the other user's id, a time and a 0 or 1 for outgoing, in that order. A query may name ?1
// several times, since one bind fills them all.
std::vector<RelationEntry> relations(sqlite::Connection& db, const char* sql,
                                     const std::string& user_id) {
  std::vector<RelationEntry> found;
  auto row = db.prepare(sql);
  row.bind(1, user_id);
  while (row.step()) found.push_back({row.text(0), row.integer(1), row.integer(2) != 0});
  return found;
}

std::vector<ReadEntry> reads(sqlite::Connection& db, const std::string& user_id) {
  std::vector<ReadEntry> found;
  auto row = db.prepare(
      "SELECT conversation_id, seq FROM read_positions WHERE user_id = ? ORDER BY conversation_id");
  row.bind(1, user_id);
  while (row.step()) found.push_back({row.text(0), row.integer(1)});
  return found;
}

}  // namespace

bool AccountDataReader::read(const std::string& user_id,
                             const std::function<void(const AccountData&)>& head,
                             const std::function<void(const OwnMessage&)>& message) {
  return db_.read([&](sqlite::Connection& db) {
    Snapshot snapshot(db);
    AccountData data;
    {
      // created_at is read at index 4, counted from 0, so kUserColumns must hold exactly four
      // columns; adding one there shifts it.
      auto row = db.prepare(std::string("SELECT ") + rows::kUserColumns +
                            ", users.created_at FROM users WHERE users.id = ?");
      row.bind(1, user_id);
      // Returns before either callback is called, so the caller can still answer that there is no
      // such user.
      if (!row.step()) return false;
      data.user = rows::read_user(row);
      data.created_at = row.integer(4);
    }
    data.email = rows::email(db, user_id);
    data.sessions = sessions(db, user_id);
    data.channels = memberships(db, user_id);
    // Friendships have no direction, so the constant 0 fills the outgoing column.
    data.friends = relations(
        db, "SELECT friend_id, since, 0 FROM friendships WHERE user_id = ? ORDER BY rowid",
        user_id);
    // A hidden request (to someone who had blocked the user) is the user's own: it is listed.
    data.requests = relations(db,
                              "SELECT to_id, created_at, 1 FROM friend_requests WHERE from_id = ?1 "
                              "UNION ALL SELECT from_id, created_at, 0 FROM friend_requests "
                              "WHERE to_id = ?1 AND hidden = 0 ORDER BY 2",
                              user_id);
    data.blocks = relations(
        db, "SELECT blocked_id, created_at, 0 FROM blocks WHERE blocker_id = ? ORDER BY 2",
        user_id);
    data.invites = invites(db, user_id);
    data.reads = reads(db, user_id);
    head(data);

    // The left join keeps messages written outside text rooms: they match no room, so room and
    // channel ids stay empty. An inner join would drop them. Conversation and seq settle the order
    // of messages sent at the same time.
    auto row = db.prepare(
        "SELECT messages.id, messages.conversation_id, rooms.id, rooms.channel_id, messages.seq, "
        "messages.text, messages.sent_at FROM messages "
        "LEFT JOIN rooms ON rooms.id = messages.conversation_id "
        "WHERE messages.author_id = ? ORDER BY messages.sent_at, messages.conversation_id, "
        "messages.seq");
    row.bind(1, user_id);
    while (row.step())
      message({row.text(0), row.text(1), row.optional_text(2), row.optional_text(3), row.integer(4),
               row.text(5), row.integer(6)});
    return true;
  });
}

}  // namespace quib::storage
