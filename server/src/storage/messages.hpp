#pragma once
// The messages of text rooms: pages by seq, and sends that number each room's messages from 1
// without holes. A send is idempotent per author, room and nonce.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/records.hpp"
#include "storage/sqlite.hpp"

namespace quib::storage {

class Database;

// Which messages a page holds: the newest, the newest below a seq, or the oldest above one.
struct PageQuery {
  enum class From { newest, before, after } from = From::newest;
  int64_t cursor = 0;  // the seq for before and after
  int64_t limit = 50;
};

struct NewMessage {
  std::string id;
  std::string channel_id;
  std::string room_id;
  std::string author_id;
  std::string text;
  std::string nonce;
  int64_t sent_at = 0;
};

struct Sent {
  Message message;
  bool created = false;  // false: the nonce had been sent already; this is the stored message
};

// The rows of any conversation (a text room or a direct chat), on the connection a caller holds.
namespace conversation {
std::vector<Message> page(sqlite::Connection& db, const std::string& conversation_id,
                          const PageQuery& query);
std::optional<Message> sent_before(sqlite::Connection& db, const std::string& conversation_id,
                                   const std::string& author_id, const std::string& nonce);
void insert(sqlite::Connection& db, const std::string& conversation_id, const Message& message);
}  // namespace conversation

class Messages {
 public:
  explicit Messages(Database& db) : db_(db) {}

  // Ascending by seq; nothing when the room is no text room of that channel or the reader is
  // not one of its members.
  std::optional<std::vector<Message>> page(const std::string& channel_id,
                                           const std::string& room_id, const std::string& reader_id,
                                           const PageQuery& query);
  // Stores the message as the room's next seq, raises the author's read position to it and
  // publishes message.created; a nonce the author sent to the room before answers the stored
  // message and publishes nothing. Nothing when the room is no text room of that channel or the
  // author is not one of its members.
  std::optional<Sent> send(const NewMessage& message);

 private:
  Database& db_;
};

}  // namespace quib::storage
