#pragma once
// Channel invites: links anyone with the code can use (the code stored as its hash) and invites
// sent to one person. An invite is open while it is not expired, not used up and not withdrawn;
// withdrawn ones stay, so that an invite sent to a friend can later show as withdrawn.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/records.hpp"
#include "storage/sqlite.hpp"

namespace quib::storage {

class Database;

inline constexpr int64_t kOpenInvitesPerChannel = 100;

struct NewInvite {
  std::string id;
  std::string channel_id;
  std::string created_by;
  std::optional<std::string> code_hash;     // a link
  std::optional<std::string> invited_user;  // or an invite for this person
  int64_t now = 0;
  int64_t expires_at = 0;
  std::optional<int64_t> max_uses;  // none: no limit
};

// Why an invite cannot be made, seen or used. `not_found` also stands for an invite that is not
// open, one the caller may not see, and a creator who is no longer a member.
enum class InviteRefusal {
  not_found,
  removed,
  already_member,
  too_many_channels,
  too_many_invites
};

template <class T>
using InviteOutcome = std::variant<T, InviteRefusal>;

// Which invite an acceptance or a preview names: a link's code (hashed), or an invite sent to
// the caller.
struct InviteKey {
  enum class Kind { code_hash, sent_to_caller } kind = Kind::code_hash;
  std::string value;  // the code's hash or the invite's id
};

// Rows that direct chats share, which send invites to one person.
namespace invite_rows {
int64_t open_count(sqlite::Connection& db, const std::string& channel_id, int64_t now);
// An open invite of the channel sent to this person.
bool open_for(sqlite::Connection& db, const std::string& channel_id, const std::string& user_id,
              int64_t now);
Invite insert(sqlite::Connection& db, const NewInvite& invite);
}  // namespace invite_rows

class Invites {
 public:
  explicit Invites(Database& db) : db_(db) {}

  // Refused with too_many_invites when the channel has that many open already.
  InviteOutcome<Invite> create(const NewInvite& invite);
  // The channel's open invites, oldest first: all of them for an admin, else the viewer's own.
  std::vector<Invite> open_invites(const std::string& channel_id, const std::string& viewer_id,
                                   int64_t now);
  // An admin withdraws any open invite of the channel, a member only their own; false when
  // there is no such open invite for the caller.
  bool withdraw(const std::string& channel_id, const std::string& invite_id,
                const std::string& caller_id, int64_t now);
  // What the invite leads to. A signed-in viewer removed from the channel after the invite was
  // made is refused; being a member already is not (the client shows it).
  InviteOutcome<InvitePreview> preview(const InviteKey& key,
                                       const std::optional<std::string>& viewer, int64_t now);
  // Counts a use and makes the user a member (member.added to the channel, the new member too).
  InviteOutcome<Channel> accept(const InviteKey& key, const std::string& user_id, int64_t now);

 private:
  Database& db_;
};

}  // namespace quib::storage
