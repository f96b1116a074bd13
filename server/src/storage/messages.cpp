/*
 * Stores and reads the messages of conversations in SQLite. The functions in `conversation` run on
 * a connection the caller holds and do no membership check; the Messages methods wrap them in a
 * read or write callback and look the room up for the user first. A send does its checks, the
 * insert, the counter update and the event inside one write callback, so the seq it derives from
 * the room's last_seq stays valid until the row is stored.
 */
#include "storage/messages.hpp"

#include <algorithm>

#include "storage/database.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

// The columns read_message() reads, in its order; the author joined as `users`.
const std::string kMessageColumns =
    std::string("messages.id, messages.seq, messages.text, messages.sent_at, messages.nonce, ") +
    rows::kUserColumns;
// Ends in a space so that callers can append their WHERE clause directly.
const std::string kMessagesWithAuthors =
    "SELECT " + kMessageColumns + " FROM messages JOIN users ON users.id = messages.author_id ";

Message read_message(sqlite::Statement& row) {
  Message message;
  message.id = row.text(0);
  message.seq = row.integer(1);
  message.text = row.text(2);
  message.sent_at = row.integer(3);
  message.nonce = row.text(4);
  // The author's columns begin at 5, right after the five of the message; a column added before
  // them moves this index.
  message.author = rows::read_user(row, 5);
  return message;
}

}  // namespace

namespace conversation {

std::vector<Message> page(sqlite::Connection& db, const std::string& conversation_id,
                          const PageQuery& query) {
  // Each form is one range of the (conversation_id, seq) key, read from the end it starts at.
  std::string sql = kMessagesWithAuthors + "WHERE messages.conversation_id = ? ";
  // With seqs 1 to 10 and a limit of 3, newest reads 10, 9, 8; before 5 reads 4, 3, 2; after 5
  // reads 6, 7, 8.
  switch (query.from) {
    case PageQuery::From::newest:
      sql += "ORDER BY messages.seq DESC LIMIT ?";
      break;
    case PageQuery::From::before:
      sql += "AND messages.seq < ? ORDER BY messages.seq DESC LIMIT ?";
      break;
    case PageQuery::From::after:
      sql += "AND messages.seq > ? ORDER BY messages.seq ASC LIMIT ?";
      break;
  }
  auto row = db.prepare(sql);
  int next = 1;
  row.bind(next++, conversation_id);
  // The newest form has no cursor placeholder, so the limit is parameter 2 there and parameter 3
  // in the other two.
  if (query.from != PageQuery::From::newest) row.bind(next++, query.cursor);
  row.bind(next, query.limit);
  std::vector<Message> page;
  while (row.step()) page.push_back(read_message(row));
  // The descending reads let LIMIT keep the rows nearest the cursor; turning them round gives
  // every form the same ascending order.
  if (query.from != PageQuery::From::after) std::reverse(page.begin(), page.end());
  return page;
}

// Matches at most one row, since the table is unique on conversation, author and nonce.
std::optional<Message> sent_before(sqlite::Connection& db, const std::string& conversation_id,
                                   const std::string& author_id, const std::string& nonce) {
  auto row = db.prepare(kMessagesWithAuthors +
                        "WHERE messages.conversation_id = ? AND messages.author_id = ? "
                        "AND messages.nonce = ?");
  row.bind(1, conversation_id).bind(2, author_id).bind(3, nonce);
  if (!row.step()) return std::nullopt;
  return read_message(row);
}

// Takes the seq as given and leaves the conversation's last_seq alone; the caller has to raise
// that in the same write.
void insert(sqlite::Connection& db, const std::string& conversation_id, const Message& message) {
  db.prepare(
        "INSERT INTO messages (conversation_id, seq, id, author_id, text, nonce, sent_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, conversation_id)
      .bind(2, message.seq)
      .bind(3, message.id)
      .bind(4, message.author.id)
      .bind(5, message.text)
      .bind(6, message.nonce)
      .bind(7, message.sent_at)
      .run();
}

}  // namespace conversation

std::optional<std::vector<Message>> Messages::page(const std::string& channel_id,
                                                   const std::string& room_id,
                                                   const std::string& reader_id,
                                                   const PageQuery& query) {
  return db_.read([&](sqlite::Connection& db) -> std::optional<std::vector<Message>> {
    // The page query knows only the conversation, so this lookup alone ties the room to the
    // channel and the reader. An empty vector, unlike nullopt, means a readable room with no
    // messages in the range.
    if (!rows::text_room_last_seq(db, channel_id, room_id, reader_id)) return std::nullopt;
    return conversation::page(db, room_id, query);
  });
}

std::optional<Sent> Messages::send(const NewMessage& message) {
  return db_.write([&](Write& write) -> std::optional<Sent> {
    auto& db = write.db;
    auto last_seq =
        rows::text_room_last_seq(db, message.channel_id, message.room_id, message.author_id);
    if (!last_seq) return std::nullopt;
    // Comes before the numbering, so a repeated nonce uses up no seq. The stored message is
    // answered even if the new text differs.
    if (auto stored =
            conversation::sent_before(db, message.room_id, message.author_id, message.nonce))
      return Sent{*stored, false};
    auto author = rows::user(db, message.author_id);
    if (!author) return std::nullopt;

    // Under the write lock, so no other send reads the same last_seq.
    int64_t seq = *last_seq + 1;
    Message stored{message.id, seq, *author, message.text, message.sent_at, message.nonce, {}};
    conversation::insert(db, message.room_id, stored);
    // The next send counts on from this value: after 41 this stores 42, and the next message gets
    // 43. Left at 41, the next send would pick 42 again and collide with the (conversation_id,
    // seq) key.
    db.prepare("UPDATE rooms SET last_seq = ? WHERE id = ?")
        .bind(1, seq)
        .bind(2, message.room_id)
        .run();
    // The author has read what they wrote.
    rows::raise_read_position(db, message.author_id, message.room_id, seq);

    // Must stay ahead of the return, which moves `stored` away.
    write.emit(realtime::message_created(message.channel_id, message.room_id, stored));
    return Sent{std::move(stored), true};
  });
}

}  // namespace quib::storage
