#pragma once
// The catalogue of events the service publishes: each type's name and payload, and the audience
// it goes to. A write names the events it causes; they are published after its commit.
#include <string>
#include <string_view>
#include <variant>

#include "storage/records.hpp"

namespace quib::realtime {

// Who receives an event. Each kind is resolved to users from storage by one function
// (realtime/audiences.cpp); a kind whose people live in a table comes with that table.
namespace audience {
struct User {  // the user's own sockets
  std::string id;
};
struct ProfileViewers {  // the user and everyone who sees the user's profile
  std::string user_id;
};
}  // namespace audience
using Audience = std::variant<audience::User, audience::ProfileViewers>;

struct UserUpdated {
  static constexpr std::string_view type = "user.updated";
  storage::User user;
};
struct EmailUpdated {
  static constexpr std::string_view type = "email.updated";
  storage::EmailState email;
};
using Payload = std::variant<UserUpdated, EmailUpdated>;

struct Event {
  Payload payload;
  Audience audience;
};

// Each event with the audience the service's rules give it.
Event user_updated(storage::User user);
Event email_updated(std::string user_id, storage::EmailState email);

// The frame a socket receives: {"type": …, "data": …}.
std::string frame(const Event& event);

}  // namespace quib::realtime
