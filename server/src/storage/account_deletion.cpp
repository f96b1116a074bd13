#include "storage/account_deletion.hpp"

#include "realtime/events.hpp"
#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// Channels with other members where the user is the one admin, in join order.
std::vector<Channel> sole_admin_channels(sqlite::Connection& db, const std::string& user_id) {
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
  auto row = db.prepare(
      "SELECT mine.channel_id, (SELECT count(*) FROM members AS every "
      "                         WHERE every.channel_id = mine.channel_id) = 1 "
      "FROM members AS mine WHERE mine.user_id = ? ORDER BY mine.rowid");
  row.bind(1, user_id);
  std::vector<std::pair<std::string, bool>> channels;
  while (row.step()) channels.emplace_back(row.text(0), row.integer(1) != 0);
  return channels;
}

void leave_channels(Write& write, const std::string& user_id) {
  auto& db = write.db;
  for (const auto& [channel_id, alone] : channels_with_alone(db, user_id)) {
    if (alone) {
      rows::delete_channel(write, channel_id);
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
  std::vector<std::string> ids;
  {
    auto row = db.prepare("SELECT id FROM sessions WHERE user_id = ?");
    row.bind(1, user_id);
    while (row.step()) ids.push_back(row.text(0));
  }
  db.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, user_id).run();
  return ids;
}

}  // namespace

std::variant<AccountDeleted, DeletionRefused> AccountDeletion::delete_account(
    const std::string& user_id) {
  return db_.write([&](Write& write) -> std::variant<AccountDeleted, DeletionRefused> {
    auto& db = write.db;
    auto user = rows::user(db, user_id);
    if (!user || user->deleted) return DeletionRefused{};
    if (auto channels = sole_admin_channels(db, user_id); !channels.empty())
      return DeletionRefused{DeletionRefused::Kind::sole_admin, std::move(channels)};

    leave_channels(write, user_id);
    AccountDeleted deleted{end_sessions(db, user_id), user->avatar_url};
    // The row stays for the messages' authors; its foreign keys' cascades never run, so what
    // hangs on it goes here.
    for (const char* sql : {
             "DELETE FROM read_positions WHERE user_id = ?",
             "DELETE FROM pending_emails WHERE user_id = ?",
             "DELETE FROM password_resets WHERE user_id = ?",
             "DELETE FROM removals WHERE user_id = ?",
             "DELETE FROM invites WHERE created_by = ?1 OR invited_user = ?1",
         })
      db.prepare(sql).bind(1, user_id).run();
    db.prepare(
          "UPDATE users SET username = ?, password_hash = '', nickname = NULL, avatar_url = NULL, "
          "email = NULL WHERE id = ?")
        .bind(1, rows::retired_username(user->username))
        .bind(2, user_id)
        .run();
    return deleted;
  });
}

}  // namespace quib::storage
