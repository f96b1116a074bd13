/*
 * Keeps user accounts and their login sessions, each method running one callback through db_.read
 * or db_.write. Within a write, rows change on write.db and events go out through write.emit, so a
 * profile change and its event belong to the same write. A session starts in create_account or
 * create_session, is found again by token hash in session, and lives on as touch_session moves
 * last_used_at forward. Both session and sweep measure idleness from that column, against a time
 * the caller passes in.
 */
#include "storage/accounts.hpp"

#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

Created Accounts::create_account(const User& user, const std::string& password_hash,
                                 const std::optional<std::string>& pending_email,
                                 const std::optional<NewLink>& email_link,
                                 const NewSession& session) {
  return db_.write([&](Write& write) {
    auto& db = write.db;
    {
      // Also the name of a deleted account, kept as its keyed hash.
      auto taken = db.prepare("SELECT 1 FROM users WHERE username IN (?, ?)");
      // Looks for the plain name and its keyed form in one query, so a living or a deleted account
      // refuses the name before any row is written.
      taken.bind(1, user.username).bind(2, rows::retired_username(name_secret_, user.username));
      if (taken.step()) return Created::username_taken;
    }
    db.prepare(
          "INSERT INTO users (id, username, password_hash, nickname, avatar_url, created_at) "
          "VALUES (?, ?, ?, NULL, NULL, ?)")
        .bind(1, user.id)
        .bind(2, user.username)
        .bind(3, password_hash)
        .bind(4, session.now)
        .run();
    // Needs both values: with only one of them the account is still created, but no pending email
    // is stored.
    if (pending_email && email_link)
      rows::set_pending_email(db, user.id, *pending_email, *email_link);
    rows::insert_session(db, session);
    return Created::ok;
  });
}

int Accounts::key_retired_usernames() {
  return db_.write(
      [&](Write& write) { return rows::key_retired_usernames(write.db, name_secret_); });
}

std::optional<User> Accounts::user(const std::string& id) {
  return db_.read([&](sqlite::Connection& db) { return rows::user(db, id); });
}

std::optional<Credentials> Accounts::credentials(const std::string& username) {
  return db_.read([&](sqlite::Connection& db) -> std::optional<Credentials> {
    auto row = db.prepare(std::string("SELECT ") + rows::kUserColumns +
                          ", password_hash FROM users WHERE username = ?");
    row.bind(1, username);
    if (!row.step()) return std::nullopt;
    // Index 4 holds the hash because rows::kUserColumns supplies columns 0 to 3 for read_user. A
    // column added there shifts this index.
    return Credentials{rows::read_user(row), row.text(4)};
  });
}

std::optional<std::string> Accounts::password_hash(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) -> std::optional<std::string> {
    auto row = db.prepare("SELECT password_hash FROM users WHERE id = ?");
    row.bind(1, user_id);
    if (!row.step()) return std::nullopt;
    return row.text(0);
  });
}

std::optional<User> Accounts::set_nickname(const std::string& user_id,
                                           const std::optional<std::string>& nickname) {
  return db_.write([&](Write& write) {
    write.db.prepare("UPDATE users SET nickname = ? WHERE id = ?")
        .bind(1, nickname)
        .bind(2, user_id)
        .run();
    // Read back after the UPDATE so that the event and the result carry the new nickname. For an
    // unknown id the UPDATE matches no row, the read finds nothing, and no event goes out.
    auto user = rows::user(write.db, user_id);
    if (user) write.emit(realtime::user_updated(*user));
    return user;
  });
}

std::optional<AvatarChange> Accounts::set_avatar(const std::string& user_id,
                                                 const std::optional<std::string>& avatar_url) {
  return db_.write([&](Write& write) -> std::optional<AvatarChange> {
    auto before = rows::user(write.db, user_id);
    if (!before) return std::nullopt;
    // Setting the same address again writes and publishes nothing. The previous address is left
    // empty here, since the caller deletes that file and it is still in use.
    if (before->avatar_url == avatar_url) return AvatarChange{*before, std::nullopt};
    write.db.prepare("UPDATE users SET avatar_url = ? WHERE id = ?")
        .bind(1, avatar_url)
        .bind(2, user_id)
        .run();
    auto user = *before;
    user.avatar_url = avatar_url;
    write.emit(realtime::user_updated(user));
    return AvatarChange{user, before->avatar_url};
  });
}

std::vector<std::string> Accounts::avatar_urls() {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare("SELECT avatar_url FROM users WHERE avatar_url IS NOT NULL");
    std::vector<std::string> urls;
    while (row.step()) urls.push_back(row.text(0));
    return urls;
  });
}

void Accounts::create_session(const NewSession& session) {
  db_.write([&](Write& write) { rows::insert_session(write.db, session); });
}

std::optional<Session> Accounts::session(const std::string& token_hash, int64_t now,
                                         int64_t idle_ms) {
  return db_.read([&](sqlite::Connection& db) -> std::optional<Session> {
    auto row = db.prepare(
        "SELECT id, user_id, transport, last_used_at FROM sessions WHERE token_hash = ?");
    row.bind(1, token_hash);
    if (!row.step()) return std::nullopt;
    Session session{row.text(0), row.text(1), row.text(2), row.integer(3)};
    // The limit itself counts as expired: last used at 1000 with idle_ms 500, a session is found
    // at 1499 but not at 1500. The row stays until sweep or delete_session removes it.
    if (session.last_used_at + idle_ms <= now) return std::nullopt;
    return session;
  });
}

void Accounts::touch_session(const std::string& session_id, int64_t now) {
  db_.write([&](Write& write) {
    write.db.prepare("UPDATE sessions SET last_used_at = ? WHERE id = ?")
        .bind(1, now)
        .bind(2, session_id)
        .run();
  });
}

void Accounts::delete_session(const std::string& session_id) {
  db_.write([&](Write& write) {
    write.db.prepare("DELETE FROM sessions WHERE id = ?").bind(1, session_id).run();
  });
}

void Accounts::sweep(int64_t now, int64_t idle_ms) {
  db_.write([&](Write& write) {
    // The same boundary as in session, rearranged: at now 1500 with idle_ms 500, rows last used at
    // 1000 or earlier go, which are the ones session already refuses.
    write.db.prepare("DELETE FROM sessions WHERE last_used_at <= ?").bind(1, now - idle_ms).run();
  });
}

}  // namespace quib::storage
