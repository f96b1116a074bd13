#pragma once
// Direct chats: one conversation per pair of people, numbered like a room's (its id is the
// conversation id of its messages and read positions). Sending needs a friendship; reading the
// history does not, so it stays readable after the friendship ends. A chat exists from its first
// message on.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "storage/messages.hpp"
#include "storage/reads.hpp"
#include "storage/records.hpp"

namespace quib::storage {

class Database;
class Write;

struct NewDirectMessage {
  std::string id;
  std::string chat_id;  // used when this is the chat's first message
  std::string author_id;
  std::string other_id;
  std::string text;
  std::string nonce;
  int64_t sent_at = 0;
};

// A channel invite for the other person, sent as a direct message.
struct NewDirectInvite {
  NewDirectMessage message;  // its text is made here, from the channel's name
  std::string invite_id;
  std::string channel_id;
  int64_t expires_at = 0;
};

enum class DirectRefusal {
  not_found,
  not_friends,
  already_member,
  already_invited,
  too_many_invites
};

template <class T>
using DirectOutcome = std::variant<T, DirectRefusal>;

// An invite sent in a direct chat that is still open, and when it stops being.
struct OpenDirectInvite {
  std::string invite_id;
  int64_t expires_at = 0;
};

class DirectChats {
 public:
  explicit DirectChats(Database& db) : db_(db) {}

  // The user's chats, the one with the newest message first.
  std::vector<DirectChat> list(const std::string& user_id);
  // Ascending by seq; empty when the two have no chat yet. not_found for an unknown person or
  // the reader themselves.
  DirectOutcome<std::vector<Message>> page(const std::string& reader_id,
                                           const std::string& other_id, const PageQuery& query,
                                           int64_t now);
  // The chat's next seq, the author's read position raised to it, directMessage.created to both;
  // a nonce the author sent to this chat before answers the stored message and publishes nothing.
  DirectOutcome<Sent> send(const NewDirectMessage& message);
  // The same for an invite into one of the author's channels, open for the other person alone.
  DirectOutcome<Sent> send_invite(const NewDirectInvite& invite, int64_t now);
  // Raises the reader's position, capped at the chat's newest message; directChat.read to the
  // reader when it rose.
  Marked mark_read(const std::string& reader_id, const std::string& other_id, int64_t seq);
  // The invites sent in direct chats that are open at `now`: neither used, withdrawn, gone nor
  // past their time.
  std::vector<OpenDirectInvite> open_invites(int64_t now);
  // When the invite reads as expired at `now`, both people get directMessage.updated with its
  // message; true then. Nothing for one accepted, withdrawn or gone meanwhile.
  bool announce_expiry(const std::string& invite_id, int64_t now);

 private:
  Database& db_;
};

namespace direct_invites {
// The invite changed (accepted, withdrawn, expired, or gone with its channel): when it was sent in
// a direct chat, both people get directMessage.updated with its message as it stands now.
void changed(Write& write, const std::string& invite_id, int64_t now);
// The channel's invites sent in direct chats that were not withdrawn, whose messages change when
// the channel goes.
std::vector<std::string> still_standing(sqlite::Connection& db, const std::string& channel_id);
}  // namespace direct_invites

}  // namespace quib::storage
