#pragma once
// The service's SQLite database (WAL): one connection that writes, under a lock and in one
// transaction per write, and a few read-only connections, so that reads never wait for a write.
// Opening it applies the migrations it lacks.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "realtime/events.hpp"
#include "storage/sqlite.hpp"

namespace quib::storage {

// What a write gets: its transaction's connection, and where it names the events it causes.
class Write {
 public:
  Write(sqlite::Connection& db, std::vector<realtime::Event>& events) : db(db), events_(events) {}
  void emit(realtime::Event event) { events_.push_back(std::move(event)); }

  sqlite::Connection& db;

 private:
  std::vector<realtime::Event>& events_;
};

class Database {
 public:
  // Takes each commit's events with the commit's number: 1, 2, 3 … in the order the commits
  // happened, without holes (a commit without events takes no number). It is called on the
  // writing thread after the write lock is let go, so numbers may arrive out of order.
  using Committed = std::function<void(uint64_t sequence, std::vector<realtime::Event> events)>;

  // Opens (or creates) the database file and migrates it. Throws sqlite::Error.
  Database(const std::string& path, int readers);
  Database(const Database&) = delete;

  // Set before writes begin, never while one runs.
  void on_commit(Committed committed) { committed_ = std::move(committed); }

  // Runs fn(Write&) in one transaction and commits it; rolls back when fn throws. The events
  // it emitted go to on_commit after the commit.
  template <class Fn>
  auto write(Fn&& fn) -> std::invoke_result_t<Fn&, Write&>;

  // Runs fn(sqlite::Connection&) on a read-only connection; waits while all are in use.
  template <class Fn>
  auto read(Fn&& fn) -> std::invoke_result_t<Fn&, sqlite::Connection&>;

  int schema_version();

  // Copies the log into the database file and empties it (TRUNCATE), so that what a write
  // deleted leaves no older copy in the log; freed space is zeroed as it is freed
  // (secure_delete). Waits for the write lock and for readers of older snapshots.
  void checkpoint();

 private:
  // A read connection lent for one read.
  class Lease {
   public:
    explicit Lease(Database& db);
    Lease(const Lease&) = delete;
    ~Lease();
    sqlite::Connection& connection() { return *connection_; }

   private:
    Database& db_;
    std::unique_ptr<sqlite::Connection> connection_;
  };

  void commit(sqlite::Transaction& transaction, std::unique_lock<std::mutex>& lock,
              std::vector<realtime::Event> events);

  std::mutex write_mutex_;
  sqlite::Connection writer_;
  uint64_t sequence_ = 0;  // of the last commit with events; under write_mutex_
  Committed committed_;

  std::mutex readers_mutex_;
  std::condition_variable reader_free_;
  std::vector<std::unique_ptr<sqlite::Connection>> readers_;  // the free ones
};

template <class Fn>
auto Database::write(Fn&& fn) -> std::invoke_result_t<Fn&, Write&> {
  std::vector<realtime::Event> events;
  std::unique_lock lock(write_mutex_);
  sqlite::Transaction transaction(writer_);
  Write write(writer_, events);
  if constexpr (std::is_void_v<std::invoke_result_t<Fn&, Write&>>) {
    fn(write);
    commit(transaction, lock, std::move(events));
  } else {
    auto result = fn(write);
    commit(transaction, lock, std::move(events));
    return result;
  }
}

template <class Fn>
auto Database::read(Fn&& fn) -> std::invoke_result_t<Fn&, sqlite::Connection&> {
  Lease lease(*this);
  return fn(lease.connection());
}

}  // namespace quib::storage
