/*
 * Stores and reads the conversations between two people, including channel invites sent as
 * messages. Page, send, send_invite and mark_read first resolve the two people and their chat with
 * pair_of; both kinds of sending then look for an earlier message with the same nonce, check what
 * is allowed and end in append. An invite's status is not stored with its message but worked out
 * from the invite's row and the given time at each read. When an invite changes,
 * direct_invites::changed reads its message again and sends it to both people.
 */
#include "storage/direct_chats.hpp"

#include <algorithm>

#include "storage/database.hpp"
#include "storage/friends.hpp"
#include "storage/invites.hpp"
#include "storage/rows.hpp"

namespace quib::storage {

namespace {

struct Chat {
  std::string id;
  // 0 stands for a chat without messages, so the first one gets seq 1.
  int64_t last_seq = 0;
};

// A pair has one row, with the smaller id in low_user. Asking for ("b", "a") or ("a", "b")
// therefore binds "a" and then "b"; append stores the ids in the same order.
std::optional<Chat> chat_between(sqlite::Connection& db, const std::string& one,
                                 const std::string& other) {
  auto row =
      db.prepare("SELECT id, last_seq FROM direct_chats WHERE low_user = ? AND high_user = ?");
  row.bind(1, std::min(one, other)).bind(2, std::max(one, other));
  if (!row.step()) return std::nullopt;
  return Chat{row.text(0), row.integer(1)};
}

// The invite of an invite message as it stands at `now`. An invite whose row went with its
// channel reads as withdrawn.
constexpr const char* kSelectInvites =
    "SELECT invite_messages.seq, invite_messages.invite_id, invite_messages.channel_id, "
    "coalesce(channels.name, invite_messages.channel_name), invite_messages.expires_at, "
    "invites.id IS NULL, invites.uses, invites.withdrawn_at "
    "FROM invite_messages LEFT JOIN invites ON invites.id = invite_messages.invite_id "
    "LEFT JOIN channels ON channels.id = invite_messages.channel_id ";

// Reads the columns of kSelectInvites by position, so the two must change together. The order of
// the tests matters: an accepted invite whose row is gone reads as withdrawn, and an accepted one
// past its time stays accepted. The end is exclusive: with expires_at 1000 it is open at 999 and
// expired at 1000.
MessageInvite read_invite(sqlite::Statement& row, int64_t now) {
  using Status = MessageInvite::Status;
  MessageInvite invite{row.text(1), {row.text(2), row.text(3)}, Status::open, row.integer(4)};
  if (row.integer(5) != 0 || row.optional_integer(7))
    invite.status = Status::withdrawn;
  else if (row.integer(6) > 0)  // sent to one person, so one use is theirs
    invite.status = Status::accepted;
  else if (invite.expires_at <= now)
    invite.status = Status::expired;
  return invite;
}

// Gives the invite messages among these consecutive messages of the chat their invite.
void attach_invites(sqlite::Connection& db, const std::string& chat_id,
                    std::vector<Message>& messages, int64_t now) {
  // The range below is taken from the first and last message, which an empty page does not have.
  if (messages.empty()) return;
  auto row = db.prepare(std::string(kSelectInvites) +
                        "WHERE invite_messages.conversation_id = ? AND "
                        "invite_messages.seq BETWEEN ? AND ?");
  int64_t first = messages.front().seq;
  row.bind(1, chat_id).bind(2, first).bind(3, messages.back().seq);
  while (row.step()) {
    // The distance from the first seq is the index: in a page of seqs 40 to 44, an invite at 42
    // belongs to messages[2]. This holds because the seqs are ascending and have no gaps.
    auto at = static_cast<size_t>(row.integer(0) - first);
    if (at < messages.size()) messages[at].invite = read_invite(row, now);
  }
}

std::optional<Message> message_at(sqlite::Connection& db, const std::string& chat_id, int64_t seq,
                                  int64_t now) {
  // Asks for one message after the seq before it, so seq 7 is fetched as the first one after 6.
  auto found = conversation::page(db, chat_id, {PageQuery::From::after, seq - 1, 1});
  if (found.empty()) return std::nullopt;
  attach_invites(db, chat_id, found, now);
  return found.front();
}

struct Pair {
  User author;
  User other;
  std::optional<Chat> chat;
};

// Refuses a chat with oneself and unknown people with the same answer. Two known people without a
// chat are no refusal: the pair then has an empty chat, and each caller decides what that means.
DirectOutcome<Pair> pair_of(sqlite::Connection& db, const std::string& author_id,
                            const std::string& other_id) {
  if (author_id == other_id) return DirectRefusal::not_found;
  auto author = rows::user(db, author_id);
  auto other = rows::user(db, other_id);
  if (!author || !other) return DirectRefusal::not_found;
  return Pair{*author, *other, chat_between(db, author_id, other_id)};
}

// Finds what the author already sent to this chat under the same nonce. The message is loaded
// again by its seq so that an invite shows its status at `now`, not the one it was sent with.
std::optional<Message> resent(sqlite::Connection& db, const Pair& pair,
                              const NewDirectMessage& message, int64_t now) {
  if (!pair.chat) return std::nullopt;
  auto stored = conversation::sent_before(db, pair.chat->id, message.author_id, message.nonce);
  if (!stored) return std::nullopt;
  return message_at(db, pair.chat->id, stored->seq, now);
}

// Stores the message as the chat's next one (making the chat on its first) and tells both.
Message append(Write& write, const Pair& pair, const std::string& new_chat_id, Message message) {
  auto& db = write.db;
  auto chat = pair.chat;
  if (!chat) {
    // The new id is used just here; an existing chat keeps its own and the caller's is dropped.
    chat = Chat{new_chat_id, 0};
    db.prepare("INSERT INTO direct_chats (id, low_user, high_user, last_at) VALUES (?, ?, ?, ?)")
        .bind(1, chat->id)
        .bind(2, std::min(pair.author.id, pair.other.id))
        .bind(3, std::max(pair.author.id, pair.other.id))
        .bind(4, message.sent_at)
        .run();
  }
  // Under the write lock, so no other send reads the same last_seq.
  message.seq = chat->last_seq + 1;
  conversation::insert(db, chat->id, message);
  // The channel's name and the expiry are copied next to the message, so it can still show them
  // after the channel and the invite's row are deleted.
  if (message.invite)
    db.prepare(
          "INSERT INTO invite_messages (conversation_id, seq, invite_id, channel_id, "
          "channel_name, expires_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, chat->id)
        .bind(2, message.seq)
        .bind(3, message.invite->id)
        .bind(4, message.invite->channel.id)
        .bind(5, message.invite->channel.name)
        .bind(6, message.invite->expires_at)
        .run();
  // Must follow each insert in the same transaction: the next send numbers from last_seq, and the
  // chat list finds its newest message by it.
  db.prepare("UPDATE direct_chats SET last_seq = ?, last_at = ? WHERE id = ?")
      .bind(1, message.seq)
      .bind(2, message.sent_at)
      .bind(3, chat->id)
      .run();
  // The author has read what they wrote.
  rows::raise_read_position(db, pair.author.id, chat->id, message.seq);
  // One event per person, each naming the other one as the chat partner. The author gets one too.
  write.emit(realtime::direct_message_created(pair.author.id, pair.other, message));
  write.emit(realtime::direct_message_created(pair.other.id, pair.author, message));
  return message;
}

}  // namespace

// The CASE picks whichever of the two is not the user. The newest message is joined by last_seq,
// so a chat without that message would drop out of the list. Someone who has read nothing has no
// position row, which counts as 0.
std::vector<DirectChat> DirectChats::list(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare(
        std::string("SELECT ") + rows::kUserColumns +
        ", coalesce(read_positions.seq, 0), messages.seq, messages.author_id, messages.text, "
        "messages.sent_at FROM direct_chats "
        "JOIN users ON users.id = CASE WHEN direct_chats.low_user = ?1 "
        "THEN direct_chats.high_user ELSE direct_chats.low_user END "
        "JOIN messages ON messages.conversation_id = direct_chats.id "
        "AND messages.seq = direct_chats.last_seq "
        "LEFT JOIN read_positions ON read_positions.user_id = ?1 "
        "AND read_positions.conversation_id = direct_chats.id "
        "WHERE direct_chats.low_user = ?1 OR direct_chats.high_user = ?1 "
        "ORDER BY direct_chats.last_at DESC, direct_chats.last_seq DESC, direct_chats.id");
    row.bind(1, user_id);
    std::vector<DirectChat> chats;
    while (row.step()) {
      // The user columns fill places 0 to 3, the read position is 4 and the message starts at 5.
      // The message is a summary: of its author just the id is set, and an invite is not attached.
      DirectChat chat{rows::read_user(row), row.integer(4), {}};
      chat.last.seq = row.integer(5);
      chat.last.author.id = row.text(6);
      chat.last.text = row.text(7);
      chat.last.sent_at = row.integer(8);
      chats.push_back(std::move(chat));
    }
    return chats;
  });
}

DirectOutcome<std::vector<Message>> DirectChats::page(const std::string& reader_id,
                                                      const std::string& other_id,
                                                      const PageQuery& query, int64_t now) {
  return db_.read([&](sqlite::Connection& db) -> DirectOutcome<std::vector<Message>> {
    auto pair = pair_of(db, reader_id, other_id);
    if (auto* refusal = std::get_if<DirectRefusal>(&pair)) return *refusal;
    const auto& chat = std::get<Pair>(pair).chat;
    // No chat yet is an empty history, not an error.
    if (!chat) return std::vector<Message>{};
    auto messages = conversation::page(db, chat->id, query);
    attach_invites(db, chat->id, messages, now);
    return messages;
  });
}

DirectOutcome<Sent> DirectChats::send(const NewDirectMessage& message) {
  return db_.write([&](Write& write) -> DirectOutcome<Sent> {
    auto found = pair_of(write.db, message.author_id, message.other_id);
    if (auto* refusal = std::get_if<DirectRefusal>(&found)) return *refusal;
    const auto& pair = std::get<Pair>(found);
    // Comes before the friendship check, so a retry of a message that did get stored is answered
    // with it even if the friendship has ended since. The false tells the caller that nothing new
    // was made.
    if (auto stored = resent(write.db, pair, message, message.sent_at)) return Sent{*stored, false};
    if (!friendship::exists(write.db, message.author_id, message.other_id))
      return DirectRefusal::not_friends;
    // The seq stays 0 until append gives the real one.
    Message fresh{message.id, 0, pair.author, message.text, message.sent_at, message.nonce, {}};
    return Sent{append(write, pair, message.chat_id, std::move(fresh)), true};
  });
}

DirectOutcome<Sent> DirectChats::send_invite(const NewDirectInvite& invite, int64_t now) {
  return db_.write([&](Write& write) -> DirectOutcome<Sent> {
    auto& db = write.db;
    const auto& message = invite.message;
    auto found = pair_of(db, message.author_id, message.other_id);
    if (auto* refusal = std::get_if<DirectRefusal>(&found)) return *refusal;
    const auto& pair = std::get<Pair>(found);
    // Has to precede the checks below: a retry would otherwise meet the invite from its own first
    // attempt and be refused as already_invited.
    if (auto stored = resent(db, pair, message, now)) return Sent{*stored, false};
    // A missing channel and one the author is not in get the same answer, so the reply does not
    // reveal which it was.
    auto channel = rows::channel(db, invite.channel_id);
    if (!channel || !rows::role(db, invite.channel_id, message.author_id))
      return DirectRefusal::not_found;
    if (!friendship::exists(db, message.author_id, message.other_id))
      return DirectRefusal::not_friends;
    if (rows::role(db, invite.channel_id, message.other_id)) return DirectRefusal::already_member;
    // Looks at `now`, so an earlier invite that has expired does not stand in the way of a new
    // one.
    if (invite_rows::open_for(db, invite.channel_id, message.other_id, now))
      return DirectRefusal::already_invited;
    if (invite_rows::open_count(db, invite.channel_id, now) >= kOpenInvitesPerChannel)
      return DirectRefusal::too_many_invites;

    // Bound to the other person, without a code and good for one use. The row and its message are
    // committed together, so neither exists without the other.
    invite_rows::insert(db, {.id = invite.invite_id,
                             .channel_id = invite.channel_id,
                             .created_by = message.author_id,
                             .code_hash = std::nullopt,
                             .invited_user = message.other_id,
                             .now = now,
                             .expires_at = invite.expires_at,
                             .max_uses = 1});
    // The text keeps the channel's name as it was when sent. The attached invite is read again
    // later and shows the current name while the channel exists.
    Message fresh{
        message.id,
        0,
        pair.author,
        "Invite to " + channel->name,
        message.sent_at,
        message.nonce,
        MessageInvite{invite.invite_id, *channel, MessageInvite::Status::open, invite.expires_at}};
    return Sent{append(write, pair, message.chat_id, std::move(fresh)), true};
  });
}

Marked DirectChats::mark_read(const std::string& reader_id, const std::string& other_id,
                              int64_t seq) {
  return db_.write([&](Write& write) {
    auto found = pair_of(write.db, reader_id, other_id);
    if (std::holds_alternative<DirectRefusal>(found)) return Marked::not_found;
    const auto& chat = std::get<Pair>(found).chat;
    if (!chat) return Marked::unchanged;
    // A client may have seen a seq that is not there yet (or claim one): never past the newest.
    int64_t capped = std::min(seq, chat->last_seq);
    // A position that would not rise changes nothing and sends no event, so late or repeated marks
    // do no harm.
    if (!rows::raise_read_position(write.db, reader_id, chat->id, capped)) return Marked::unchanged;
    write.emit(realtime::direct_chat_read(reader_id, other_id, capped));
    return Marked::raised;
  });
}

std::vector<OpenDirectInvite> DirectChats::open_invites(int64_t now) {
  return db_.read([&](sqlite::Connection& db) {
    // The conditions mirror Status::open in read_invite and have to stay in step with it. The
    // inner join leaves out invites whose row is gone, and those that were never sent in a chat.
    auto row = db.prepare(
        "SELECT invites.id, invites.expires_at FROM invite_messages "
        "JOIN invites ON invites.id = invite_messages.invite_id "
        "WHERE invites.uses = 0 AND invites.withdrawn_at IS NULL AND invites.expires_at > ?");
    row.bind(1, now);
    std::vector<OpenDirectInvite> open;
    while (row.step()) open.push_back({row.text(0), row.integer(1)});
    return open;
  });
}

bool DirectChats::announce_expiry(const std::string& invite_id, int64_t now) {
  return db_.write([&](Write& write) {
    auto row =
        write.db.prepare(std::string(kSelectInvites) + "WHERE invite_messages.invite_id = ?");
    row.bind(1, invite_id);
    // Judged again inside the write, since the invite may have been accepted or withdrawn after
    // its expiry was scheduled. Calling too early also returns false: the invite still reads as
    // open.
    if (!row.step() || read_invite(row, now).status != MessageInvite::Status::expired) return false;
    direct_invites::changed(write, invite_id, now);
    return true;
  });
}

namespace direct_invites {

// Call it after the invite's own change, within the same write: the message is built from the rows
// as they are at that moment, and called earlier it would carry the old status.
void changed(Write& write, const std::string& invite_id, int64_t now) {
  auto row = write.db.prepare(
      "SELECT direct_chats.id, invite_messages.seq, direct_chats.low_user, direct_chats.high_user "
      "FROM invite_messages JOIN direct_chats ON direct_chats.id = invite_messages.conversation_id "
      "WHERE invite_messages.invite_id = ?");
  row.bind(1, invite_id);
  // An invite that was not sent in a direct chat has no message to update.
  if (!row.step()) return;
  auto chat_id = row.text(0);
  auto low = row.text(2);
  auto high = row.text(3);
  auto message = message_at(write.db, chat_id, row.integer(1), now);
  if (!message) return;
  // The same message goes out twice with the two people swapped, so each is told about the chat
  // with the other.
  write.emit(realtime::direct_message_updated(low, high, *message));
  write.emit(realtime::direct_message_updated(high, low, *message));
}

// Has to run before the channel's invites are deleted, since it starts from their rows. Accepted
// and expired invites are included, because they too read as withdrawn once their row is gone;
// those withdrawn already look the same afterwards and are left out.
std::vector<std::string> still_standing(sqlite::Connection& db, const std::string& channel_id) {
  auto row = db.prepare(
      "SELECT invite_messages.invite_id FROM invites "
      "JOIN invite_messages ON invite_messages.invite_id = invites.id "
      "WHERE invites.channel_id = ? AND invites.withdrawn_at IS NULL");
  row.bind(1, channel_id);
  std::vector<std::string> ids;
  while (row.step()) ids.push_back(row.text(0));
  return ids;
}

}  // namespace direct_invites

}  // namespace quib::storage
