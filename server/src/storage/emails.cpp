/*
 * Stores an account's address in two places: users.email once confirmed, and pending_emails while
 * a mailed link waits. Setting an address only fills the pending row, and confirm_email moves it
 * to users when the token hash matches. Password resets live in password_resets as hashed tokens
 * and end in a password change that also replaces the account's sessions. Expiry is judged against
 * the caller's now, so a link is dead from the moment now reaches expires_at, whether or not sweep
 * has run.
 */
#include "storage/emails.hpp"

#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// Reads the state through the open write, so the event carries what the statements before it left
// behind. Call it after the last change to the address rows, or the event would show the older
// state.
void emit_email(Write& write, const std::string& user_id) {
  write.emit(realtime::email_updated(user_id, rows::email(write.db, user_id)));
}

}  // namespace

EmailState Emails::email(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) { return rows::email(db, user_id); });
}

void Emails::set_pending_email(const std::string& user_id, const std::string& address,
                               const NewLink& link) {
  db_.write([&](Write& write) {
    rows::set_pending_email(write.db, user_id, address, link);
    emit_email(write, user_id);
  });
}

void Emails::replace_email_link(const std::string& user_id, const NewLink& link) {
  db_.write([&](Write& write) {
    // Works only on an existing pending row: with none, the UPDATE matches nothing and no row is
    // made. Overwriting the hash ends the earlier link, since confirm_email looks a row up by its
    // current hash.
    write.db.prepare("UPDATE pending_emails SET token_hash = ?, expires_at = ? WHERE user_id = ?")
        .bind(1, link.token_hash)
        .bind(2, link.expires_at)
        .bind(3, user_id)
        .run();
  });
}

void Emails::remove_email(const std::string& user_id) {
  db_.write([&](Write& write) {
    auto& db = write.db;
    db.prepare("UPDATE users SET email = NULL WHERE id = ?").bind(1, user_id).run();
    db.prepare("DELETE FROM pending_emails WHERE user_id = ?").bind(1, user_id).run();
    // A reset link mailed to the old address must not outlive it.
    db.prepare("DELETE FROM password_resets WHERE user_id = ?").bind(1, user_id).run();
    emit_email(write, user_id);
  });
}

void Emails::cancel_pending_email(const std::string& user_id) {
  db_.write([&](Write& write) {
    write.db.prepare("DELETE FROM pending_emails WHERE user_id = ?").bind(1, user_id).run();
    emit_email(write, user_id);
  });
}

// Spends a confirmation link. The lookup, the ownership check and the update share one write, so
// the answer to whether the address is free still holds when it is stored.
Confirmed Emails::confirm_email(const std::string& token_hash, int64_t now) {
  return db_.write([&](Write& write) {
    auto& db = write.db;
    Confirmed result;
    {
      // The inner block ends this statement's life before the row it read is deleted below.
      auto row = db.prepare(
          "SELECT pending_emails.user_id, users.username, pending_emails.address, "
          "pending_emails.expires_at FROM pending_emails JOIN users ON users.id = "
          "pending_emails.user_id WHERE pending_emails.token_hash = ?");
      row.bind(1, token_hash);
      // With expires_at 1000 the link works at now 999 and fails at 1000. The early return hands
      // back a default Confirmed, before any write or event.
      if (!row.step() || row.integer(3) <= now) return result;  // expired (or never was)
      result.user_id = row.text(0);
      result.username = row.text(1);
      result.address = row.text(2);
    }
    {
      // Another account may have confirmed the address while this one was pending. Leaving out the
      // user's own id lets them confirm a change of letter case in their present address.
      auto owner = db.prepare("SELECT 1 FROM users WHERE email = ? COLLATE NOCASE AND id <> ?");
      owner.bind(1, result.address).bind(2, result.user_id);
      result.kind = owner.step() ? Confirmed::Kind::taken : Confirmed::Kind::ok;
    }
    // The pending row goes in both outcomes, so a link that found its address taken cannot be
    // tried again. In that case users.email keeps its old value.
    db.prepare("DELETE FROM pending_emails WHERE user_id = ?").bind(1, result.user_id).run();
    if (result.kind == Confirmed::Kind::ok) {
      db.prepare("UPDATE users SET email = ? WHERE id = ?")
          .bind(1, result.address)
          .bind(2, result.user_id)
          .run();
      // Reset links went to the address this one replaces.
      db.prepare("DELETE FROM password_resets WHERE user_id = ?").bind(1, result.user_id).run();
    }
    emit_email(write, result.user_id);
    return result;
  });
}

std::optional<User> Emails::user_by_confirmed_email(const std::string& address) {
  return db_.read([&](sqlite::Connection& db) -> std::optional<User> {
    auto row = db.prepare(std::string("SELECT ") + rows::kUserColumns +
                          " FROM users WHERE email = ? COLLATE NOCASE");
    row.bind(1, address);
    if (!row.step()) return std::nullopt;
    return rows::read_user(row);
  });
}

void Emails::create_password_reset(const std::string& user_id, const NewLink& link) {
  db_.write([&](Write& write) {
    auto& db = write.db;
    // Inserting first and trimming second means the new link is always among those kept. With a
    // limit of 3 and rowids 4, 5 and 6 present, adding 7 keeps 7, 6 and 5 and deletes 4. Expired
    // rows not yet swept count towards the three.
    db.prepare("INSERT INTO password_resets (token_hash, user_id, expires_at) VALUES (?, ?, ?)")
        .bind(1, link.token_hash)
        .bind(2, user_id)
        .bind(3, link.expires_at)
        .run();
    // The rowid grows with every insert, so the newest links have the largest.
    db.prepare(
          "DELETE FROM password_resets WHERE user_id = ? AND rowid NOT IN ("
          "SELECT rowid FROM password_resets WHERE user_id = ? ORDER BY rowid DESC LIMIT ?)")
        .bind(1, user_id)
        .bind(2, user_id)
        .bind(3, static_cast<int64_t>(kLiveResetLinks))
        .run();
  });
}

// Looks without spending, so the link still works afterwards. use_password_reset repeats the check
// itself, because the link may expire or be used between the two calls.
std::optional<User> Emails::password_reset_user(const std::string& token_hash, int64_t now) {
  return db_.read([&](sqlite::Connection& db) -> std::optional<User> {
    auto row =
        db.prepare(std::string("SELECT ") + rows::kUserColumns +
                   " FROM password_resets JOIN users ON users.id = password_resets.user_id "
                   "WHERE password_resets.token_hash = ? AND password_resets.expires_at > ?");
    row.bind(1, token_hash).bind(2, now);
    if (!row.step()) return std::nullopt;
    return rows::read_user(row);
  });
}

ResetUsed Emails::use_password_reset(const std::string& token_hash, int64_t now,
                                     const std::string& password_hash, const NewSession& session) {
  return db_.write([&](Write& write) {
    auto& db = write.db;
    ResetUsed result;
    std::string user_id;
    {
      auto row =
          db.prepare("SELECT user_id FROM password_resets WHERE token_hash = ? AND expires_at > ?");
      row.bind(1, token_hash).bind(2, now);
      // Nothing has been written yet, so an unknown or expired link leaves password and sessions
      // alone.
      if (!row.step()) return result;
      user_id = row.text(0);
    }
    {
      // The ids must be collected before the DELETE below, which would leave none to report in
      // ended_sessions.
      auto row = db.prepare("SELECT id FROM sessions WHERE user_id = ?");
      row.bind(1, user_id);
      while (row.step()) result.ended_sessions.push_back(row.text(0));
    }
    db.prepare("UPDATE users SET password_hash = ? WHERE id = ?")
        .bind(1, password_hash)
        .bind(2, user_id)
        .run();
    db.prepare("DELETE FROM password_resets WHERE user_id = ?").bind(1, user_id).run();
    db.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, user_id).run();
    // The caller knows the token but need not know the account, so the user id found through the
    // link overrides whatever session carried. The insert has to follow the deletion of the
    // sessions, or the new one would be removed with the old.
    NewSession fresh = session;
    fresh.user_id = user_id;
    rows::insert_session(db, fresh);
    result.user = rows::user(db, user_id).value();
    result.ok = true;
    return result;
  });
}

// Uses the same boundary as the lookups, which refuse expires_at <= now, so it never removes a
// link they would still accept.
void Emails::sweep(int64_t now) {
  db_.write([&](Write& write) {
    write.db.prepare("DELETE FROM pending_emails WHERE expires_at <= ?").bind(1, now).run();
    write.db.prepare("DELETE FROM password_resets WHERE expires_at <= ?").bind(1, now).run();
  });
}

}  // namespace quib::storage
