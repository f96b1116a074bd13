/*
 * Wraps SQLite handles so that failures become Error and cleanup follows scope. Connection owns
 * the compiled statements, one per SQL text, and lends them out as Statement objects, which reset
 * them when they go. A Statement must therefore not outlive its Connection, and two live ones with
 * the same text would share one cursor and its bindings. Parameters count from 1, columns from 0.
 */
#include "storage/sqlite.hpp"

#include <sqlite3.h>

namespace quib::sqlite {

static void check(sqlite3* db, int result) {
  if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
    throw Error(result, db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
}

bool Error::disk_full() const {
  // The low byte is the primary result code; the mask makes extended codes count too.
  return (code & 0xff) == SQLITE_FULL;
}

Statement::~Statement() {
  // Resetting ends a half-read query, and clearing keeps old values out of the next use, where an
  // unbound parameter reads as NULL.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be gone before
  // step().
  check(sqlite3_db_handle(statement_),
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  check(sqlite3_db_handle(statement_), sqlite3_bind_int64(statement_, index, value));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  check(sqlite3_db_handle(statement_), sqlite3_bind_null(statement_, index));
  return *this;
}

bool Statement::step() {
  int result = sqlite3_step(statement_);
  check(sqlite3_db_handle(statement_), result);
  return result == SQLITE_ROW;
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int column) const {
  // The byte count is asked for after the text, since the conversion may change it. NULL becomes
  // an empty string; optional_text() tells the two apart.
  auto value = sqlite3_column_text(statement_, column);
  return value ? std::string(reinterpret_cast<const char*>(value),
                             static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
               : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<int64_t> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return integer(column);
}

Connection::Connection(const std::string& path, Mode mode) {
  int flags =
      SQLITE_OPEN_NOMUTEX |
      (mode == Mode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  int result = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (result != SQLITE_OK) {
    // A throwing constructor gets no destructor call, so the handle is closed here, after its
    // message is copied.
    Error error{result, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result)};
    sqlite3_close(db_);
    db_ = nullptr;
    throw error;
  }
  sqlite3_busy_timeout(db_, 5000);
}

Connection::~Connection() {
  // sqlite3_close() refuses to close while statements remain, so they are finalized first.
  for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

void Connection::exec(const char* sql) {
  char* message = nullptr;
  int result = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    Error error{result, message ? message : sqlite3_errstr(result)};
    sqlite3_free(message);
    throw error;
  }
}

Statement Connection::prepare(const std::string& sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    sqlite3_stmt* statement = nullptr;
    // A failure throws before the emplace, so no broken entry is cached.
    check(db_, sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
    found = cache_.emplace(sql, statement).first;
  }
  return Statement(found->second);
}

int Connection::changes() const {
  return sqlite3_changes(db_);
}

Transaction::Transaction(Connection& db) : db_(db) {
  // Takes the write lock at once, waiting up to the 5000 ms busy timeout, rather than at the first
  // write.
  db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      // Fails when SQLite has already rolled back by itself; a destructor must not throw, so that
      // is ignored.
      db_.exec("ROLLBACK");
    } catch (const Error&) {
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Set only after COMMIT succeeds, so a failed one is still rolled back.
  done_ = true;
}

}  // namespace quib::sqlite
