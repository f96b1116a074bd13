/*
 * Runs the SQL for users, sessions, emails, channels, members and read positions on a connection
 * the caller passes in, and turns rows into the value types. No transaction is begun here, so a
 * function with several statements, such as add_member(), is one unit only inside the caller's
 * own. Lookups answer nullopt for a missing row, while SQL failures surface as exceptions from the
 * statement layer. The rest deals with accounts whose username was replaced by a prefixed hash:
 * read_user() recognises them by the prefix, and key_retired_usernames() rewrites the older
 * unkeyed form.
 */
#include "storage/rows.hpp"

#include <utility>
#include <vector>

#include "auth/crypto.hpp"
#include "realtime/events.hpp"
#include "storage/database.hpp"
#include "storage/direct_chats.hpp"

namespace quib::storage::rows {

// Columns are read by position from `first`, so a query that joins other data can put kUserColumns
// anywhere as long as the four stay together and in order.
User read_user(sqlite::Statement& row, int first) {
  User user;
  user.id = row.text(first);
  user.username = row.text(first + 1);
  user.nickname = row.optional_text(first + 2);
  user.avatar_url = row.optional_text(first + 3);
  // Nickname and avatar are passed on as the row holds them; only the username is blanked.
  if (is_retired_username(user.username)) {
    user.deleted = true;
    user.username.clear();  // what is kept is a hash, which is nobody's name
  }
  return user;
}

std::optional<User> user(sqlite::Connection& db, const std::string& id) {
  auto row = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return read_user(row);
}

// `now` fills both created_at and last_used_at, so a new session counts as used at its creation.
void insert_session(sqlite::Connection& db, const NewSession& session) {
  db.prepare(
        "INSERT INTO sessions (id, user_id, token_hash, transport, created_at, last_used_at) "
        "VALUES (?, ?, ?, ?, ?, ?)")
      .bind(1, session.id)
      .bind(2, session.user_id)
      .bind(3, session.token_hash)
      .bind(4, session.transport)
      .bind(5, session.now)
      .bind(6, session.now)
      .run();
}

// An unknown user and one without addresses both give an empty state. The pending link's expiry is
// not looked at, so an address whose link has run out is still answered as pending.
EmailState email(sqlite::Connection& db, const std::string& user_id) {
  EmailState state;
  auto row = db.prepare(
      "SELECT users.email, pending_emails.address FROM users "
      "LEFT JOIN pending_emails ON pending_emails.user_id = users.id WHERE users.id = ?");
  row.bind(1, user_id);
  if (row.step()) {
    state.address = row.optional_text(0);
    state.pending = row.optional_text(1);
  }
  return state;
}

void set_pending_email(sqlite::Connection& db, const std::string& user_id,
                       const std::string& address, const NewLink& link) {
  // The conflict on user_id keeps one pending row per user. Address, hash and expiry are replaced
  // together, so the hash of the earlier link is gone from the row.
  db.prepare(
        "INSERT INTO pending_emails (user_id, address, token_hash, expires_at) "
        "VALUES (?, ?, ?, ?) "
        "ON CONFLICT (user_id) DO UPDATE SET address = excluded.address, "
        "token_hash = excluded.token_hash, expires_at = excluded.expires_at")
      .bind(1, user_id)
      .bind(2, address)
      .bind(3, link.token_hash)
      .bind(4, link.expires_at)
      .run();
}

std::optional<Channel> channel(sqlite::Connection& db, const std::string& id) {
  auto row = db.prepare("SELECT id, name FROM channels WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return Channel{row.text(0), row.text(1)};
}

std::optional<Role> role(sqlite::Connection& db, const std::string& channel_id,
                         const std::string& user_id) {
  auto row = db.prepare("SELECT role FROM members WHERE channel_id = ? AND user_id = ?");
  row.bind(1, channel_id).bind(2, user_id);
  if (!row.step()) return std::nullopt;
  // Any stored text other than "admin" reads as a plain member.
  return row.text(0) == "admin" ? Role::admin : Role::member;
}

// Takes two lookups, the membership first, and answers nothing when either the membership or the
// user row is missing.
std::optional<Member> member(sqlite::Connection& db, const std::string& channel_id,
                             const std::string& user_id) {
  auto found = role(db, channel_id, user_id);
  if (!found) return std::nullopt;
  auto found_user = user(db, user_id);
  if (!found_user) return std::nullopt;
  return Member{*found_user, *found};
}

int64_t channels_of(sqlite::Connection& db, const std::string& user_id) {
  auto row = db.prepare("SELECT count(*) FROM members WHERE user_id = ?");
  row.bind(1, user_id);
  // count(*) without GROUP BY yields exactly one row, 0 for a user in no channel, so the result of
  // step() needs no test.
  row.step();
  return row.integer(0);
}

void add_member(sqlite::Connection& db, const std::string& channel_id, const std::string& user_id,
                Role role, int64_t now) {
  db.prepare("INSERT INTO members (channel_id, user_id, role, joined_at) VALUES (?, ?, ?, ?)")
      .bind(1, channel_id)
      .bind(2, user_id)
      .bind(3, role == Role::admin ? "admin" : "member")
      .bind(4, now)
      .run();
  // Copies each text room's last_seq into the user's read position. Rooms at 0 are skipped, since
  // a missing row already reads as 0. A position may be left from before: with 40 stored and
  // last_seq 55 it becomes 55, and max() keeps it from ever going down.
  db.prepare(
        "INSERT INTO read_positions (user_id, conversation_id, seq) "
        "SELECT ?, id, last_seq FROM rooms WHERE channel_id = ? AND kind = 'text' AND last_seq > 0 "
        "ON CONFLICT (user_id, conversation_id) DO UPDATE SET seq = max(seq, excluded.seq)")
      .bind(1, user_id)
      .bind(2, channel_id)
      .run();
}

std::optional<int64_t> text_room_last_seq(sqlite::Connection& db, const std::string& channel_id,
                                          const std::string& room_id,
                                          const std::string& member_id) {
  // The join on members makes access part of the lookup: a wrong room, kind, channel or member all
  // end in no row. A room whose last_seq is 0 still answers 0, which is distinct from nothing.
  auto row = db.prepare(
      "SELECT rooms.last_seq FROM rooms JOIN members ON members.channel_id = rooms.channel_id "
      "WHERE rooms.id = ? AND rooms.channel_id = ? AND rooms.kind = 'text' AND members.user_id = "
      "?");
  row.bind(1, room_id).bind(2, channel_id).bind(3, member_id);
  if (!row.step()) return std::nullopt;
  return row.integer(0);
}

bool raise_read_position(sqlite::Connection& db, const std::string& user_id,
                         const std::string& conversation_id, int64_t seq) {
  // No row already means 0, so such a seq could raise nothing and would only store a needless row.
  if (seq <= 0) return false;
  db.prepare(
        "INSERT INTO read_positions (user_id, conversation_id, seq) VALUES (?, ?, ?) "
        "ON CONFLICT (user_id, conversation_id) DO UPDATE SET seq = excluded.seq "
        "WHERE excluded.seq > read_positions.seq")
      .bind(1, user_id)
      .bind(2, conversation_id)
      .bind(3, seq)
      .run();
  // The upsert's WHERE decides the count: with 12 stored, seq 9 or 12 changes no row and gives
  // false, while 15 changes one and gives true. Another statement that changes rows in between
  // would overwrite this count.
  return db.changes() > 0;
}

namespace {

std::vector<std::string> member_ids(sqlite::Connection& db, const std::string& channel_id) {
  // rowid order lists the members as their rows were added.
  auto row = db.prepare("SELECT user_id FROM members WHERE channel_id = ? ORDER BY rowid");
  row.bind(1, channel_id);
  std::vector<std::string> ids;
  while (row.step()) ids.push_back(row.text(0));
  return ids;
}

}  // namespace

// Messages and read positions hang on room ids without a foreign key, so they go first.
void delete_channel(Write& write, const std::string& channel_id, int64_t now) {
  auto& db = write.db;
  // Members and invites must be collected before the deletes below, because afterwards their rows
  // can no longer be found, and both are needed for the events.
  auto members = member_ids(db, channel_id);
  auto invites = direct_invites::still_standing(db, channel_id);
  // This delete and the next find their rows through the rooms table, so they must run while the
  // channel's rooms still exist.
  db.prepare(
        "DELETE FROM messages WHERE conversation_id IN (SELECT id FROM rooms WHERE channel_id = ?)")
      .bind(1, channel_id)
      .run();
  db.prepare(
        "DELETE FROM read_positions "
        "WHERE conversation_id IN (SELECT id FROM rooms WHERE channel_id = ?)")
      .bind(1, channel_id)
      .run();
  db.prepare("DELETE FROM channels WHERE id = ?").bind(1, channel_id).run();
  write.emit(realtime::channel_deleted(channel_id, std::move(members)));
  // Their rows went with the channel: each now reads as withdrawn.
  for (const auto& invite_id : invites) direct_invites::changed(write, invite_id, now);
}

bool is_retired_username(std::string_view username) {
  return username.starts_with(kRetiredPrefix);
}

namespace {

// Takes the name's hash rather than the name, so that retired_username() and
// key_retired_usernames() arrive at the same value for the same name under one secret.
std::string keyed_retired_username(std::string_view name_secret, std::string_view name_hash) {
  return std::string(kRetiredPrefix) + crypto::keyed_hash(name_secret, name_hash);
}

}  // namespace

std::string retired_username(std::string_view name_secret, std::string_view username) {
  return keyed_retired_username(name_secret, crypto::token_hash(username));
}

int key_retired_usernames(sqlite::Connection& db, std::string_view name_secret) {
  // The rows are gathered first and updated later, so the query never walks a table whose
  // usernames are being changed. The inner block ends the SELECT before the first UPDATE.
  std::vector<std::pair<std::string, std::string>> marked;  // id, the name's SHA-256
  {
    // The marker 'deleted:sha256:' is 15 characters long and substr() counts from 1, so the hash
    // starts at 16.
    auto row = db.prepare(
        "SELECT id, substr(username, 16) FROM users "
        "WHERE substr(username, 1, 15) = 'deleted:sha256:'");
    while (row.step()) marked.emplace_back(row.text(0), row.text(1));
  }
  // The new value carries only the short prefix before the keyed hash, so a later run does not
  // select the row again.
  for (const auto& [id, name_hash] : marked)
    db.prepare("UPDATE users SET username = ? WHERE id = ?")
        .bind(1, keyed_retired_username(name_secret, name_hash))
        .bind(2, id)
        .run();
  return static_cast<int>(marked.size());
}

}  // namespace quib::storage::rows
