#include "storage/migrations.hpp"

#include <iterator>
#include <string>

namespace quib::storage {

namespace {

// Append new steps; never edit one that has shipped.
const char* const kMigrations[] = {
    // 1: accounts, sessions, e-mail addresses and the links mailed for them
    R"sql(
    CREATE TABLE users (
      id TEXT PRIMARY KEY,
      username TEXT NOT NULL UNIQUE,
      password_hash TEXT NOT NULL,
      nickname TEXT,
      avatar_url TEXT,
      email TEXT UNIQUE,
      created_at INTEGER NOT NULL
    );
    CREATE TABLE sessions (
      id TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      token_hash TEXT NOT NULL UNIQUE,
      transport TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      last_used_at INTEGER NOT NULL
    );
    CREATE INDEX sessions_by_user ON sessions(user_id);
    CREATE TABLE pending_emails (
      user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
      address TEXT NOT NULL,
      token_hash TEXT NOT NULL UNIQUE,
      expires_at INTEGER NOT NULL
    );
    CREATE TABLE password_resets (
      token_hash TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      expires_at INTEGER NOT NULL
    );
    CREATE INDEX password_resets_by_user ON password_resets(user_id);
    )sql",

    // 2: a confirmed address is unique whatever its letter case (ASCII, as SQLite folds it).
    // Where accounts already share one in different cases, the oldest account keeps it; the
    // others lose it and the reset links that went to it.
    R"sql(
    CREATE TEMP TABLE shared_email_losers AS
      SELECT id FROM users AS later WHERE email IS NOT NULL AND EXISTS (
        SELECT 1 FROM users AS earlier
        WHERE earlier.email = later.email COLLATE NOCASE AND earlier.id <> later.id
          AND (earlier.created_at < later.created_at
               OR (earlier.created_at = later.created_at AND earlier.id < later.id)));
    DELETE FROM password_resets WHERE user_id IN (SELECT id FROM shared_email_losers);
    UPDATE users SET email = NULL WHERE id IN (SELECT id FROM shared_email_losers);
    DROP TABLE shared_email_losers;
    CREATE UNIQUE INDEX users_by_email ON users(email COLLATE NOCASE);
    )sql",
};

}  // namespace

int latest_schema() {
  return static_cast<int>(std::size(kMigrations));
}

int schema_version(sqlite::Connection& db) {
  auto row = db.prepare("PRAGMA user_version");
  row.step();
  return static_cast<int>(row.integer(0));
}

void migrate(sqlite::Connection& db, int target) {
  int version = schema_version(db);
  if (version > latest_schema())
    throw sqlite::Error(0, "the database is of a newer version of this service (schema " +
                               std::to_string(version) + ")");
  for (int step = version; step < target; ++step) {
    sqlite::Transaction transaction(db);
    db.exec(kMigrations[step]);
    db.exec(("PRAGMA user_version = " + std::to_string(step + 1)).c_str());
    transaction.commit();
  }
}

}  // namespace quib::storage
