/*
 * Declares a store for accounts, sessions, email addresses and password resets over a single
 * SQLite connection. It takes the time and token hashes from the caller: the declarations have
 * neither a clock nor a plain token. One mutex sits beside the connection, which the public
 * methods share.
 */
#pragma once
// The SQLite store (WAL): one connection, one writer at a time.
#include <memory>
#include <mutex>

#include "storage/sqlite.hpp"
#include "storage/storage.hpp"

namespace quib::storage {

class SqliteStorage final : public Storage {
 public:
  // Opens (or creates) the database and applies the migrations it lacks. Throws sqlite::Error.
  explicit SqliteStorage(const std::string& path);

  // Takes the first session together with the user, so a new account needs no separate
  // create_session call.
  Created create_account(const User& user, const std::string& password_hash,
                         const std::optional<std::string>& pending_email,
                         const std::optional<NewLink>& email_link,
                         const NewSession& session) override;
  std::optional<User> user(const std::string& id) override;
  std::optional<Credentials> credentials(const std::string& username) override;
  std::optional<std::string> password_hash(const std::string& user_id) override;
  std::optional<User> set_nickname(const std::string& user_id,
                                   const std::optional<std::string>& nickname) override;
  std::vector<std::string> user_audience(const std::string& user_id) override;

  void create_session(const NewSession& session) override;
  // The idle limit is an argument here and in sweep; both need the same value to agree on which
  // sessions have lapsed.
  std::optional<Session> session(const std::string& token_hash, int64_t now,
                                 int64_t idle_ms) override;
  void touch_session(const std::string& session_id, int64_t now) override;
  void delete_session(const std::string& session_id) override;

  EmailState email(const std::string& user_id) override;
  void set_pending_email(const std::string& user_id, const std::string& address,
                         const NewLink& link) override;
  void replace_email_link(const std::string& user_id, const NewLink& link) override;
  void remove_email(const std::string& user_id) override;
  void cancel_pending_email(const std::string& user_id) override;
  Confirmed confirm_email(const std::string& token_hash, int64_t now) override;
  std::optional<User> user_by_confirmed_email(const std::string& address) override;

  void create_password_reset(const std::string& user_id, const NewLink& link) override;
  std::optional<User> password_reset_user(const std::string& token_hash, int64_t now) override;
  ResetUsed use_password_reset(const std::string& token_hash, int64_t now,
                               const std::string& password_hash,
                               const NewSession& session) override;

  void sweep(int64_t now, int64_t session_idle_ms) override;

  // Not an override, so a caller needs the concrete type to reach it.
  int schema_version();

 private:
  void migrate();
  // Takes the same NewSession that create_session, create_account and use_password_reset receive.
  void insert_session(const NewSession& session);
  std::optional<User> load_user(const std::string& id);

  // Members are destroyed in reverse order, so the database goes first, while the mutex still
  // exists.
  std::mutex mutex_;
  sqlite::Database db_;
};

}  // namespace quib::storage
