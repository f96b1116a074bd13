#include "storage/rows.hpp"

namespace quib::storage::rows {

User read_user(sqlite::Statement& row, int first) {
  User user;
  user.id = row.text(first);
  user.username = row.text(first + 1);
  user.nickname = row.optional_text(first + 2);
  user.avatar_url = row.optional_text(first + 3);
  return user;
}

std::optional<User> user(sqlite::Connection& db, const std::string& id) {
  auto row = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return read_user(row);
}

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

}  // namespace quib::storage::rows
