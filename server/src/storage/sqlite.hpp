#pragma once
// A thin RAII layer over SQLite: connections, prepared statements with bound parameters,
// transactions. Only storage/*.cpp include sqlite3.h; this header names its handles only.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quib::sqlite {

class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  Statement(const Statement&) = delete;
  ~Statement();  // resets the cached statement for its next use

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind_null(int index);

  bool step();  // true while a row is there; a failure throws sqlite::Error
  void run();   // steps to the end

  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int64_t integer(int column) const;
  std::optional<int64_t> optional_integer(int column) const;

 private:
  sqlite3_stmt* statement_;
};

// A failed statement. It never leaves the storage module: its methods turn it into answers.
struct Error : std::runtime_error {
  Error(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  // The disk (or the database's page limit) is full: a write may work again later.
  bool disk_full() const;
  int code;
};

class Connection {
 public:
  enum class Mode { read_write, read_only };
  // Throws Error when the file cannot be opened (or, read-only, does not exist).
  explicit Connection(const std::string& path, Mode mode = Mode::read_write);
  Connection(const Connection&) = delete;
  ~Connection();

  void exec(const char* sql);
  Statement prepare(const std::string& sql);  // cached per text
  int changes() const;                        // rows the last statement changed

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

// BEGIN IMMEDIATE … COMMIT, rolled back when left without commit().
class Transaction {
 public:
  explicit Transaction(Connection& db);
  Transaction(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& db_;
  bool done_ = false;
};

}  // namespace quib::sqlite
