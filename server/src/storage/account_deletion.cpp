#include "storage/account_deletion.hpp"

#include <algorithm>

#include "realtime/events.hpp"
#include "storage/blocks.hpp"
#include "storage/database.hpp"
#include "storage/direct_chats.hpp"
#include "storage/friends.hpp"
#include "storage/people.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// Channels with other members where the user is the one admin, in join order.
std::vector<Channel> sole_admin_channels(sqlite::Connection& db, const std::string& user_id) {
  // With the user as admin and another as plain member, the channel is listed. It is not when the
  // other is an admin too, nor when the user is alone there: such a channel is deleted rather than
  // blocking the deletion.
  auto row = db.prepare(
      "SELECT channels.id, channels.name FROM members AS mine "
      "JOIN channels ON channels.id = mine.channel_id "
      "WHERE mine.user_id = ?1 AND mine.role = 'admin' "
      "AND NOT EXISTS (SELECT 1 FROM members AS other WHERE other.channel_id = mine.channel_id "
      "                AND other.user_id <> ?1 AND other.role = 'admin') "
      "AND EXISTS (SELECT 1 FROM members AS other WHERE other.channel_id = mine.channel_id "
      "            AND other.user_id <> ?1) "
      "ORDER BY mine.rowid");
  row.bind(1, user_id);
  std::vector<Channel> channels;
  while (row.step()) channels.push_back({row.text(0), row.text(1)});
  return channels;
}

// The channels the user is in, each with whether the user is its only member.
std::vector<std::pair<std::string, bool>> channels_with_alone(sqlite::Connection& db,
                                                              const std::string& user_id) {
  // The comparison yields 1 or 0. All rows are read before returning, so leave_channels() can
  // delete memberships without disturbing a running query.
  auto row = db.prepare(
      "SELECT mine.channel_id, (SELECT count(*) FROM members AS every "
      "                         WHERE every.channel_id = mine.channel_id) = 1 "
      "FROM members AS mine WHERE mine.user_id = ? ORDER BY mine.rowid");
  row.bind(1, user_id);
  std::vector<std::pair<std::string, bool>> channels;
  while (row.step()) channels.emplace_back(row.text(0), row.integer(1) != 0);
  return channels;
}

// A channel where the user is alone is deleted whole; elsewhere only the membership goes and a
// removal is emitted. delete_account() has refused sole admins before this, so a channel left
// behind with members is not stripped of its last admin here.
void leave_channels(Write& write, const std::string& user_id, int64_t now) {
  auto& db = write.db;
  for (const auto& [channel_id, alone] : channels_with_alone(db, user_id)) {
    if (alone) {
      rows::delete_channel(write, channel_id, now);
      continue;
    }
    db.prepare("DELETE FROM members WHERE channel_id = ? AND user_id = ?")
        .bind(1, channel_id)
        .bind(2, user_id)
        .run();
    write.emit(realtime::member_removed(channel_id, user_id));
  }
}

std::vector<std::string> end_sessions(sqlite::Connection& db, const std::string& user_id) {
  // The ids are read first because the DELETE leaves nothing to find them by; they are returned to
  // the caller in AccountDeleted. The block ends the SELECT before the DELETE starts.
  std::vector<std::string> ids;
  {
    auto row = db.prepare("SELECT id FROM sessions WHERE user_id = ?");
    row.bind(1, user_id);
    while (row.step()) ids.push_back(row.text(0));
  }
  db.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, user_id).run();
  return ids;
}

// Returns the first column of every row for SQL that takes one id as its parameter. The result is
// complete before the caller goes on, so callers may delete from the same tables while looping
// over it.
std::vector<std::string> column(sqlite::Connection& db, const char* sql, const std::string& id) {
  auto row = db.prepare(sql);
  row.bind(1, id);
  std::vector<std::string> values;
  while (row.step()) values.push_back(row.text(0));
  return values;
}

// Friendships and requests end as they would by hand, telling the other person; blocks go both
// ways (a block of someone who no longer exists guards nothing).
void end_relations(Write& write, const std::string& user_id) {
  auto& db = write.db;
  for (const auto& other :
       column(db, "SELECT friend_id FROM friendships WHERE user_id = ?", user_id))
    friendship::end(write, user_id, other);
  // UNION drops duplicates, so two people who have asked each other come up once and
  // drop_request() is called once for the pair.
  for (const auto& other : column(db,
                                  "SELECT to_id FROM friend_requests WHERE from_id = ?1 "
                                  "UNION SELECT from_id FROM friend_requests WHERE to_id = ?1",
                                  user_id))
    friendship::drop_request(write, user_id, other);
  // Only people who had blocked the user get an event; blocks the user made go without one.
  // Blockers must be read before the DELETE below removes their rows.
  for (const auto& blocker :
       column(db, "SELECT blocker_id FROM blocks WHERE blocked_id = ?", user_id))
    write.emit(realtime::block_removed(blocker, user_id));
  db.prepare("DELETE FROM blocks WHERE blocker_id = ?1 OR blocked_id = ?1").bind(1, user_id).run();
}

// Everyone the user is shown to: profile viewers and the people with a request they can see.
std::vector<std::string> viewers(sqlite::Connection& db, const std::string& user_id) {
  auto found = profile_viewers_besides(db, user_id);
  for (const auto& other : column(db,
                                  "SELECT from_id FROM friend_requests WHERE to_id = ?1 "
                                  "UNION SELECT to_id FROM friend_requests "
                                  "WHERE from_id = ?1 AND hidden = 0",
                                  user_id))
    if (std::find(found.begin(), found.end(), other) == found.end()) found.push_back(other);
  return found;
}

// A direct chat goes once both of its people have deleted their accounts.
void delete_orphaned_chats(sqlite::Connection& db, const std::string& user_id) {
  // The CASE picks the other person: in a chat with low user a and high user b, deleting a looks
  // at b. The chat is listed only if that username starts with the eight characters deleted:, so
  // with a live partner the chat and its messages stay.
  auto chats = column(db,
                      "SELECT direct_chats.id FROM direct_chats JOIN users AS other ON other.id = "
                      "CASE WHEN direct_chats.low_user = ?1 THEN direct_chats.high_user "
                      "ELSE direct_chats.low_user END "
                      "WHERE (direct_chats.low_user = ?1 OR direct_chats.high_user = ?1) "
                      "AND substr(other.username, 1, 8) = 'deleted:'",
                      user_id);
  for (const auto& chat : chats)
    for (const char* sql : {"DELETE FROM messages WHERE conversation_id = ?",
                            "DELETE FROM invite_messages WHERE conversation_id = ?",
                            "DELETE FROM read_positions WHERE conversation_id = ?",
                            "DELETE FROM direct_chats WHERE id = ?"})
      db.prepare(sql).bind(1, chat).run();
}

// Invites the user made or was sent; one that travelled in a direct chat shows as withdrawn there.
void delete_invites(Write& write, const std::string& user_id, int64_t now) {
  auto& db = write.db;
  // Links have no invited user, so they are deleted below without a notice. For the others the ids
  // are kept, because changed() is called after the rows are gone.
  auto sent = column(db,
                     "SELECT id FROM invites WHERE invited_user IS NOT NULL "
                     "AND (created_by = ?1 OR invited_user = ?1)",
                     user_id);
  db.prepare("DELETE FROM invites WHERE created_by = ?1 OR invited_user = ?1")
      .bind(1, user_id)
      .run();
  for (const auto& invite : sent) direct_invites::changed(write, invite, now);
}

}  // namespace

std::variant<AccountDeleted, DeletionRefused> AccountDeletion::delete_account(
    const std::string& user_id, int64_t now) {
  auto outcome = delete_rows(user_id, now);
  if (std::holds_alternative<AccountDeleted>(outcome)) db_.checkpoint();
  return outcome;
}

std::variant<AccountDeleted, DeletionRefused> AccountDeletion::delete_rows(
    const std::string& user_id, int64_t now) {
  return db_.write([&](Write& write) -> std::variant<AccountDeleted, DeletionRefused> {
    auto& db = write.db;
    auto user = rows::user(db, user_id);
    if (!user || user->deleted) return DeletionRefused{};
    if (auto channels = sole_admin_channels(db, user_id); !channels.empty())
      return DeletionRefused{DeletionRefused::Kind::sole_admin, std::move(channels)};

    auto told = viewers(db, user_id);  // before the relations that make them viewers end
    AccountDeleted deleted{end_sessions(db, user_id), user->avatar_url, user->username,
                           column(db,
                                  "SELECT email FROM users WHERE id = ?1 AND email IS NOT NULL "
                                  "UNION SELECT address FROM pending_emails WHERE user_id = ?1",
                                  user_id)};
    // The row stays for the messages' authors; its foreign keys' cascades never run, so what
    // hangs on it goes here.
    for (const char* sql : {
             "DELETE FROM read_positions WHERE user_id = ?",
             "DELETE FROM pending_emails WHERE user_id = ?",
             "DELETE FROM password_resets WHERE user_id = ?",
             "DELETE FROM removals WHERE user_id = ?",
         })
      db.prepare(sql).bind(1, user_id).run();
    db.prepare(
          "UPDATE users SET username = ?, password_hash = '', nickname = NULL, avatar_url = NULL, "
          "email = NULL WHERE id = ?")
        .bind(1, rows::retired_username(name_secret_, user->username))
        .bind(2, user_id)
        .run();
    // From here on the user reads as deleted, also as the author of the invites withdrawn below.
    // The record goes out first, so an open chat turns deleted at once, not "no longer friends".
    write.emit(realtime::deleted_user_updated(*rows::user(db, user_id), std::move(told)));
    leave_channels(write, user_id, now);
    end_relations(write, user_id);
    delete_invites(write, user_id, now);
    delete_orphaned_chats(db, user_id);
    return deleted;
  });
}

}  // namespace quib::storage
