/*
 * Writes bench data straight into the service's database file by two separate routes. Messages go
 * through raw SQL on a single connection, inside one transaction that also sets each room's last
 * number and the reader's positions. Accounts go through the storage layer, which needs libsodium
 * started and the service's name secret loaded first. Accounts and rooms must exist before
 * messages are seeded, because that route looks up the reader's memberships and only updates room
 * rows.
 */
#include "seed.hpp"

#include <chrono>
#include <filesystem>
#include <variant>
#include <vector>

#include "auth/crypto.hpp"
#include "auth/name_secret.hpp"
#include "storage/database.hpp"
#include "storage/sqlite.hpp"
#include "storage/storage.hpp"

namespace quib::tools {

namespace {

// Wall-clock time, because the values are stored; a steady clock has no fixed epoch and would mean
// nothing to another process.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Messages 1..count of the conversation, one a second up to now.
void add_messages(sqlite::Connection& db, const std::string& conversation,
                  const std::string& author, int64_t count) {
  // Read once, so the spacing is exact: with a count of 3 the messages are dated 2000, 1000 and 0
  // ms before it.
  int64_t now = now_ms();
  for (int64_t seq = 1; seq <= count; ++seq)
    db.prepare(
          "INSERT INTO messages (conversation_id, seq, id, author_id, text, nonce, sent_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, conversation)
        .bind(2, seq)
        .bind(3, crypto::new_id())
        .bind(4, author)
        .bind(5, "seeded message " + std::to_string(seq))
        .bind(6, "seed-" + std::to_string(seq))
        .bind(7, now - (count - seq) * 1000)
        .run();
  // Keeps the room's counter equal to the highest number just inserted; a count of 0 inserts
  // nothing and sets it to 0.
  db.prepare("UPDATE rooms SET last_seq = ? WHERE id = ?")
      .bind(1, count)
      .bind(2, conversation)
      .run();
}

}  // namespace

int seed_reads(const std::string& database, const ReadSeed& seed) {
  sqlite::Connection db(database);
  // The whole change fits in memory until the commit; nobody else has the file open.
  db.exec("PRAGMA cache_size = -1048576; PRAGMA synchronous = OFF");
  sqlite::Transaction transaction(db);
  add_messages(db, seed.page_room, seed.page_author, seed.page_messages);

  // The ids are collected first and the statement is closed by its scope, so no query is still
  // reading `rooms` when the loop updates it.
  std::vector<std::string> rooms;
  {
    // The fixed order matters because a room's index decides its read position; the same data then
    // gets the same spread.
    auto statement = db.prepare(
        "SELECT rooms.id FROM rooms JOIN members ON members.channel_id = rooms.channel_id "
        "WHERE members.user_id = ? AND rooms.kind = 'text' ORDER BY rooms.id");
    statement.bind(1, seed.unread_user);
    while (statement.step()) rooms.push_back(statement.text(0));
  }
  int unread = 0;
  // With 3 messages a room, five rooms get positions 0, 1, 2, 3, 0, so four of them count as
  // unread. The divisor is one more than the message count, so it stays above zero when no
  // messages are asked for.
  for (size_t index = 0; index < rooms.size(); ++index) {
    add_messages(db, rooms[index], seed.page_author, seed.room_messages);
    // Read positions spread from nothing read to all read.
    auto read = static_cast<int64_t>(index % static_cast<size_t>(seed.room_messages + 1));
    // A position the user already has in the room is replaced, not kept.
    db.prepare(
          "INSERT INTO read_positions (user_id, conversation_id, seq) VALUES (?, ?, ?) "
          "ON CONFLICT (user_id, conversation_id) DO UPDATE SET seq = excluded.seq")
        .bind(1, seed.unread_user)
        .bind(2, rooms[index])
        .bind(3, read)
        .run();
    unread += read < seed.room_messages;
  }
  transaction.commit();
  return unread;
}

void seed_accounts(const std::string& database, const std::string& prefix, int count,
                   std::ostream& out) {
  // Has to come before the hashing, ids and tokens below.
  if (!crypto::init()) throw std::runtime_error("libsodium cannot start");
  storage::Database db(database, 1);
  // The service's own secret, so that its retired names stay refused here too.
  auto folder = std::filesystem::absolute(database).parent_path();
  auto secret = auth::name_secret("", folder);
  if (auto* failure = std::get_if<auth::NameSecretFailure>(&secret))
    throw std::runtime_error(failure->message);
  storage::Storage storage(db, std::get<std::string>(secret));
  auto& accounts = storage.accounts;
  // Password hashing is slow on purpose, so it is done once and every account shares the result.
  auto password_hash = crypto::hash_password("a bench password");
  for (int index = 0; index < count; ++index) {
    storage::User user{crypto::new_id(), prefix + std::to_string(index), std::nullopt, std::nullopt,
                       false};
    // The session is given only the token's hash, so the line written to `out` is where the caller
    // gets the usable token.
    auto token = crypto::random_token();
    storage::NewSession session{crypto::new_id(), user.id, crypto::token_hash(token), "bearer",
                                now_ms()};
    // A name already in use stops the run; lines for the accounts before it have already been
    // written.
    if (accounts.create_account(user, password_hash, std::nullopt, std::nullopt, session) !=
        storage::Created::ok)
      throw std::runtime_error("the username " + user.username + " is taken");
    out << user.id << ' ' << token << '\n';
  }
}

}  // namespace quib::tools
