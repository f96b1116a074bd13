#pragma once
// Resolves an event's audience to the users it names, from storage: one function per kind.
#include <string>
#include <vector>

#include "realtime/events.hpp"
#include "storage/people.hpp"

namespace quib::realtime {

class Audiences {
 public:
  explicit Audiences(storage::People& people) : people_(people) {}

  std::vector<std::string> users(const Audience& audience);

 private:
  std::vector<std::string> users_of(const audience::User& audience);
  std::vector<std::string> users_of(const audience::Users& audience);
  std::vector<std::string> users_of(const audience::ProfileViewers& audience);
  std::vector<std::string> users_of(const audience::ChannelMembers& audience);
  std::vector<std::string> users_of(const audience::PresenceWatchers& audience);

  storage::People& people_;
};

}  // namespace quib::realtime
