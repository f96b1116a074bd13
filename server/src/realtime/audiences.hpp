#pragma once
// Resolves an event's audience to the users it names, from storage: one function per kind.
#include <string>
#include <vector>

#include "realtime/events.hpp"
#include "storage/accounts.hpp"

namespace quib::realtime {

class Audiences {
 public:
  explicit Audiences(storage::Accounts& accounts) : accounts_(accounts) {}

  std::vector<std::string> users(const Audience& audience);

 private:
  std::vector<std::string> users_of(const audience::User& audience);
  std::vector<std::string> users_of(const audience::ProfileViewers& audience);

  storage::Accounts& accounts_;
};

}  // namespace quib::realtime
