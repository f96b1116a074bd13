/*
 * Keeps accounts, sessions, e-mail addresses and password resets in one SQLite database over a
 * single connection. The constructor sets the connection up and brings the schema up to date
 * before any other method can run. The public methods that touch the database hold mutex_ for
 * their whole body, because the connection does no locking of its own; the helpers load_user() and
 * insert_session() rely on the caller for that. Writes that belong together share a transaction,
 * and an early return rolls it back. Times come in from the caller, and links and sessions are
 * looked up by the hash of their token.
 */
#include "storage/sqlite_storage.hpp"

namespace quib::storage {

namespace {

// Numbered schema steps; a database holds the number of the last one applied (user_version).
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
};

// read_user() picks columns by position, so this order and its indexes must change together.
// credentials() appends the password hash as the fifth column.
constexpr const char* kUserColumns = "id, username, nickname, avatar_url";

User read_user(sqlite::Statement& row, int first = 0) {
  User user;
  user.id = row.text(first);
  user.username = row.text(first + 1);
  user.nickname = row.optional_text(first + 2);
  user.avatar_url = row.optional_text(first + 3);
  return user;
}

}  // namespace

SqliteStorage::SqliteStorage(const std::string& path) : db_(path) {
  // With a write-ahead log, readers on other connections do not block the writer, nor the writer
  // them.
  db_.exec("PRAGMA journal_mode = WAL");
  // Under WAL, NORMAL may lose the latest commits on a power failure but does not corrupt the
  // database.
  db_.exec("PRAGMA synchronous = NORMAL");
  // SQLite applies this setting per connection and ignores it inside a transaction, so it comes
  // before migrate(). Without it the ON DELETE CASCADE clauses of the schema would do nothing.
  db_.exec("PRAGMA foreign_keys = ON");
  migrate();
}

int SqliteStorage::schema_version() {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare("PRAGMA user_version");
  row.step();
  return static_cast<int>(row.integer(0));
}

// Runs the steps a database still lacks. A new file has user_version 0, so step 0 runs and the
// version becomes 1; at the next start version and known are both 1 and the loop does nothing.
void SqliteStorage::migrate() {
  int version = 0;
  {
    // The inner scope ends this read before the first transaction begins.
    auto row = db_.prepare("PRAGMA user_version");
    row.step();
    version = static_cast<int>(row.integer(0));
  }
  int known = static_cast<int>(std::size(kMigrations));
  // A higher number than the list is long means tables this code does not know, so it refuses to
  // start instead of writing to them.
  if (version > known)
    throw sqlite::Error(0, "the database is of a newer version of this service (schema " +
                               std::to_string(version) + ")");
  for (int step = version; step < known; ++step) {
    // The step and its number are committed together. A failure in between leaves the database at
    // the previous version, and the same step runs again next time.
    sqlite::Transaction transaction(db_);
    db_.exec(kMigrations[step]);
    db_.exec(("PRAGMA user_version = " + std::to_string(step + 1)).c_str());
    transaction.commit();
  }
}

// Takes no lock: the caller must hold mutex_. Called inside a transaction, it sees the changes
// made there so far.
std::optional<User> SqliteStorage::load_user(const std::string& id) {
  auto row = db_.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return read_user(row);
}

// Like load_user(), it needs mutex_ held by the caller. A new session counts as last used at the
// moment it is created, and its user must exist already because of the foreign key.
void SqliteStorage::insert_session(const NewSession& session) {
  db_.prepare(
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

Created SqliteStorage::create_account(const User& user, const std::string& password_hash,
                                      const std::optional<std::string>& pending_email,
                                      const std::optional<NewLink>& email_link,
                                      const NewSession& session) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction transaction(db_);
  {
    // The transaction already holds the write lock, so the name cannot be taken between this check
    // and the INSERT. Asking first turns the common clash into an answer; the UNIQUE constraint
    // alone would throw.
    auto taken = db_.prepare("SELECT 1 FROM users WHERE username = ?");
    taken.bind(1, user.username);
    if (taken.step()) return Created::username_taken;
  }
  db_.prepare(
         "INSERT INTO users (id, username, password_hash, nickname, avatar_url, created_at) "
         "VALUES (?, ?, ?, NULL, NULL, ?)")
      .bind(1, user.id)
      .bind(2, user.username)
      .bind(3, password_hash)
      .bind(4, session.now)
      .run();
  // The address is stored only together with its link, and only as pending: users.email stays NULL
  // until confirm_email() moves it there.
  if (pending_email && email_link) {
    db_.prepare(
           "INSERT INTO pending_emails (user_id, address, token_hash, expires_at) "
           "VALUES (?, ?, ?, ?)")
        .bind(1, user.id)
        .bind(2, *pending_email)
        .bind(3, email_link->token_hash)
        .bind(4, email_link->expires_at)
        .run();
  }
  // The session refers to the user row and so has to come after it.
  insert_session(session);
  transaction.commit();
  return Created::ok;
}

std::optional<User> SqliteStorage::user(const std::string& id) {
  std::lock_guard lock(mutex_);
  return load_user(id);
}

std::optional<Credentials> SqliteStorage::credentials(const std::string& username) {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare(std::string("SELECT ") + kUserColumns +
                         ", password_hash FROM users WHERE username = ?");
  row.bind(1, username);
  if (!row.step()) return std::nullopt;
  // Columns 0 to 3 are the user, which puts password_hash at 4.
  return Credentials{read_user(row), row.text(4)};
}

std::optional<std::string> SqliteStorage::password_hash(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare("SELECT password_hash FROM users WHERE id = ?");
  row.bind(1, user_id);
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

std::optional<User> SqliteStorage::set_nickname(const std::string& user_id,
                                                const std::optional<std::string>& nickname) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction transaction(db_);
  // An empty optional is bound as NULL and clears the nickname. For an unknown user the UPDATE
  // matches no row and load_user() answers nullopt.
  db_.prepare("UPDATE users SET nickname = ? WHERE id = ?")
      .bind(1, nickname)
      .bind(2, user_id)
      .run();
  auto user = load_user(user_id);
  transaction.commit();
  return user;
}

std::vector<std::string> SqliteStorage::user_audience(const std::string& user_id) {
  // Friends, direct chats and shared channels join this list as they arrive.
  return {user_id};
}

void SqliteStorage::create_session(const NewSession& session) {
  std::lock_guard lock(mutex_);
  insert_session(session);
}

std::optional<Session> SqliteStorage::session(const std::string& token_hash, int64_t now,
                                              int64_t idle_ms) {
  std::lock_guard lock(mutex_);
  auto row =
      db_.prepare("SELECT id, user_id, transport, last_used_at FROM sessions WHERE token_hash = ?");
  row.bind(1, token_hash);
  if (!row.step()) return std::nullopt;
  Session session{row.text(0), row.text(1), row.text(2), row.integer(3)};
  // The limit itself counts as expired: last used at 1000 with idle_ms 500, the session is good at
  // 1499 and refused at 1500. The row stays until sweep() deletes it, and reading does not extend
  // it; touch_session() does.
  if (session.last_used_at + idle_ms <= now) return std::nullopt;
  return session;
}

void SqliteStorage::touch_session(const std::string& session_id, int64_t now) {
  std::lock_guard lock(mutex_);
  db_.prepare("UPDATE sessions SET last_used_at = ? WHERE id = ?")
      .bind(1, now)
      .bind(2, session_id)
      .run();
}

void SqliteStorage::delete_session(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  db_.prepare("DELETE FROM sessions WHERE id = ?").bind(1, session_id).run();
}

EmailState SqliteStorage::email(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  EmailState state;
  // The LEFT JOIN keeps a user without a pending address in the result; an unknown user gives an
  // empty state.
  auto row = db_.prepare(
      "SELECT users.email, pending_emails.address FROM users "
      "LEFT JOIN pending_emails ON pending_emails.user_id = users.id WHERE users.id = ?");
  row.bind(1, user_id);
  if (row.step()) {
    state.address = row.optional_text(0);
    state.pending = row.optional_text(1);
  }
  return state;
}

void SqliteStorage::set_pending_email(const std::string& user_id, const std::string& address,
                                      const NewLink& link) {
  std::lock_guard lock(mutex_);
  // A second request replaces the address, hash and expiry of the first, so the earlier link stops
  // working at once.
  db_.prepare(
         "INSERT INTO pending_emails (user_id, address, token_hash, expires_at) VALUES (?, ?, ?, "
         "?) "
         "ON CONFLICT (user_id) DO UPDATE SET address = excluded.address, "
         "token_hash = excluded.token_hash, expires_at = excluded.expires_at")
      .bind(1, user_id)
      .bind(2, address)
      .bind(3, link.token_hash)
      .bind(4, link.expires_at)
      .run();
}

void SqliteStorage::replace_email_link(const std::string& user_id, const NewLink& link) {
  std::lock_guard lock(mutex_);
  // Keeps the pending address and changes only its link. When nothing is pending, no row matches
  // and nothing happens.
  db_.prepare("UPDATE pending_emails SET token_hash = ?, expires_at = ? WHERE user_id = ?")
      .bind(1, link.token_hash)
      .bind(2, link.expires_at)
      .bind(3, user_id)
      .run();
}

void SqliteStorage::remove_email(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  // The confirmed address, the pending one and the reset links go together or not at all.
  sqlite::Transaction transaction(db_);
  db_.prepare("UPDATE users SET email = NULL WHERE id = ?").bind(1, user_id).run();
  db_.prepare("DELETE FROM pending_emails WHERE user_id = ?").bind(1, user_id).run();
  // A reset link mailed to the old address must not outlive it.
  db_.prepare("DELETE FROM password_resets WHERE user_id = ?").bind(1, user_id).run();
  transaction.commit();
}

void SqliteStorage::cancel_pending_email(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  db_.prepare("DELETE FROM pending_emails WHERE user_id = ?").bind(1, user_id).run();
}

// Turns a mailed link into a confirmed address. The link is used up whether the address can be
// taken or not, so the `taken` outcome is committed too.
Confirmed SqliteStorage::confirm_email(const std::string& token_hash, int64_t now) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction transaction(db_);
  Confirmed result;
  {
    auto row = db_.prepare(
        "SELECT pending_emails.user_id, users.username, pending_emails.address, "
        "pending_emails.expires_at FROM pending_emails JOIN users ON users.id = "
        "pending_emails.user_id WHERE pending_emails.token_hash = ?");
    row.bind(1, token_hash);
    // Returns the default Confirmed for an unknown or expired link; an expiry equal to `now` is
    // already too late. The expired row is left for sweep().
    if (!row.step() || row.integer(3) <= now) return result;  // expired (or never was)
    result.user_id = row.text(0);
    result.username = row.text(1);
    result.address = row.text(2);
  }
  {
    // Another account may have confirmed the same address since this one asked for it. Excluding
    // the user's own id lets someone confirm the address they already have.
    auto owner = db_.prepare("SELECT 1 FROM users WHERE email = ? AND id <> ?");
    owner.bind(1, result.address).bind(2, result.user_id);
    result.kind = owner.step() ? Confirmed::Kind::taken : Confirmed::Kind::ok;
  }
  // Runs in both cases, but only after the row's values were copied into `result`.
  db_.prepare("DELETE FROM pending_emails WHERE user_id = ?").bind(1, result.user_id).run();
  if (result.kind == Confirmed::Kind::ok) {
    db_.prepare("UPDATE users SET email = ? WHERE id = ?")
        .bind(1, result.address)
        .bind(2, result.user_id)
        .run();
    // Reset links went to the address this one replaces.
    db_.prepare("DELETE FROM password_resets WHERE user_id = ?").bind(1, result.user_id).run();
  }
  transaction.commit();
  return result;
}

std::optional<User> SqliteStorage::user_by_confirmed_email(const std::string& address) {
  std::lock_guard lock(mutex_);
  // Looks at users.email alone, so a pending address never finds an account.
  auto row = db_.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?");
  row.bind(1, address);
  if (!row.step()) return std::nullopt;
  return read_user(row);
}

void SqliteStorage::create_password_reset(const std::string& user_id, const NewLink& link) {
  std::lock_guard lock(mutex_);
  // Earlier links of the user stay valid beside the new one until they expire or one of them is
  // used.
  db_.prepare("INSERT INTO password_resets (token_hash, user_id, expires_at) VALUES (?, ?, ?)")
      .bind(1, link.token_hash)
      .bind(2, user_id)
      .bind(3, link.expires_at)
      .run();
}

std::optional<User> SqliteStorage::password_reset_user(const std::string& token_hash, int64_t now) {
  std::lock_guard lock(mutex_);
  // Only looks the link up and does not use it up; use_password_reset() checks it again when the
  // new password arrives.
  auto row = db_.prepare(
      "SELECT users.id, users.username, users.nickname, users.avatar_url FROM password_resets "
      "JOIN users ON users.id = password_resets.user_id "
      "WHERE password_resets.token_hash = ? AND password_resets.expires_at > ?");
  row.bind(1, token_hash).bind(2, now);
  if (!row.step()) return std::nullopt;
  return read_user(row);
}

// Sets the new password, ends the user's sessions and opens a fresh one, all in one transaction.
// An unknown or expired link returns the default result and changes nothing.
ResetUsed SqliteStorage::use_password_reset(const std::string& token_hash, int64_t now,
                                            const std::string& password_hash,
                                            const NewSession& session) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction transaction(db_);
  ResetUsed result;
  std::string user_id;
  {
    auto row =
        db_.prepare("SELECT user_id FROM password_resets WHERE token_hash = ? AND expires_at > ?");
    row.bind(1, token_hash).bind(2, now);
    if (!row.step()) return result;
    user_id = row.text(0);
  }
  {
    // The ids are collected before the DELETE below, so that the caller learns which sessions have
    // ended.
    auto row = db_.prepare("SELECT id FROM sessions WHERE user_id = ?");
    row.bind(1, user_id);
    while (row.step()) result.ended_sessions.push_back(row.text(0));
  }
  db_.prepare("UPDATE users SET password_hash = ? WHERE id = ?")
      .bind(1, password_hash)
      .bind(2, user_id)
      .run();
  // Removes the used link along with any others of this user, so a link works once and an older
  // mail cannot change the password again.
  db_.prepare("DELETE FROM password_resets WHERE user_id = ?").bind(1, user_id).run();
  db_.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, user_id).run();
  // The owner comes from the reset row, not from the caller, so any user_id in `session` is
  // replaced on a copy.
  NewSession fresh = session;
  fresh.user_id = user_id;
  // Must follow the DELETE on sessions, which would otherwise remove the new session as well.
  insert_session(fresh);
  // The reset row's foreign key guarantees that the user exists, so value() has something to
  // return.
  result.user = load_user(user_id).value();
  transaction.commit();
  // Set after the commit: a commit that fails throws and never reports success.
  result.ok = true;
  return result;
}

// Deletes what the lookups already refuse, with the same limits: at now 1500 and an idle time of
// 500, sessions last used at 1000 or before go, and so do links whose expiry is 1500 or earlier.
// Expiry does not depend on how often this runs; it only keeps the tables small.
void SqliteStorage::sweep(int64_t now, int64_t session_idle_ms) {
  std::lock_guard lock(mutex_);
  sqlite::Transaction transaction(db_);
  db_.prepare("DELETE FROM sessions WHERE last_used_at <= ?").bind(1, now - session_idle_ms).run();
  db_.prepare("DELETE FROM pending_emails WHERE expires_at <= ?").bind(1, now).run();
  db_.prepare("DELETE FROM password_resets WHERE expires_at <= ?").bind(1, now).run();
  transaction.commit();
}

}  // namespace quib::storage
