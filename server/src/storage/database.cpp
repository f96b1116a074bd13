#include "storage/database.hpp"

#include <algorithm>

#include "storage/migrations.hpp"

namespace quib::storage {

Database::Database(const std::string& path, int readers) : writer_(path) {
  writer_.exec("PRAGMA journal_mode = WAL");
  writer_.exec("PRAGMA synchronous = NORMAL");
  writer_.exec("PRAGMA foreign_keys = ON");
  // What is deleted is overwritten, so that a deleted account's name leaves no trace in pages.
  writer_.exec("PRAGMA secure_delete = ON");
  migrate(writer_);
  // Opened after the migrations, so that they see the whole schema.
  for (int i = 0; i < std::max(readers, 1); ++i)
    readers_.push_back(
        std::make_unique<sqlite::Connection>(path, sqlite::Connection::Mode::read_only));
}

int Database::schema_version() {
  return read([](sqlite::Connection& db) { return storage::schema_version(db); });
}

void Database::checkpoint() {
  std::lock_guard lock(write_mutex_);
  writer_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void Database::commit(sqlite::Transaction& transaction, std::unique_lock<std::mutex>& lock,
                      std::vector<realtime::Event> events) {
  transaction.commit();
  // Numbered before the lock is let go, so that the numbers follow the commits.
  uint64_t sequence = events.empty() ? 0 : ++sequence_;
  // The listener runs without the lock, so a slow one does not hold up other writes.
  lock.unlock();
  if (sequence && committed_) committed_(sequence, std::move(events));
}

Database::Lease::Lease(Database& db) : db_(db) {
  std::unique_lock lock(db_.readers_mutex_);
  db_.reader_free_.wait(lock, [&] { return !db_.readers_.empty(); });
  connection_ = std::move(db_.readers_.back());
  db_.readers_.pop_back();
}

Database::Lease::~Lease() {
  {
    std::lock_guard lock(db_.readers_mutex_);
    db_.readers_.push_back(std::move(connection_));
  }
  db_.reader_free_.notify_one();
}

}  // namespace quib::storage
