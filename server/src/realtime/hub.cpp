/*
 * Keeps a table of open sockets by id and an index from user to socket ids, both under one mutex.
 * Whatever reaches sockets first turns the stored weak pointers into shared ones under the lock,
 * then sends or closes after releasing it, so a client that calls back into the hub from there
 * does not deadlock. A socket that is already gone is skipped.
 */
#include "realtime/hub.hpp"

#include <algorithm>

namespace quib::realtime {

std::string frame(std::string_view type, const nlohmann::json& data) {
  nlohmann::json frame = {{"type", type}, {"data", data}};
  // The replace handler swaps invalid UTF-8 in the data for the replacement character; the default
  // handler would throw.
  return frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string frame(std::string_view type) {
  return nlohmann::json{{"type", type}}.dump();
}

std::optional<std::string> reply_to(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // gets no reply.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_object()) {
    auto type = value.find("type");
    if (type != value.end() && type->is_string() && *type == "ping") return frame("pong");
  }
  return std::nullopt;
}

Hub::Id Hub::attach(const std::string& user_id, const std::string& session_id,
                    std::weak_ptr<Client> client) {
  std::lock_guard lock(mutex_);
  Id id = next_++;
  entries_.emplace(id, Entry{user_id, session_id, std::move(client)});
  by_user_.emplace(user_id, id);
  return id;
}

void Hub::detach(Id id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // A user may have several sockets, so only the pair with this id leaves the index. Both tables
  // must change under one lock: deliver() looks up indexed ids with at(), which throws on a
  // missing entry.
  auto [first, last] = by_user_.equal_range(found->second.user_id);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      by_user_.erase(it);
      break;
    }
  }
  entries_.erase(found);
}

void Hub::deliver(const std::shared_ptr<const std::string>& frame,
                  const std::vector<std::string>& users) {
  std::vector<std::shared_ptr<Client>> targets;
  {
    std::lock_guard lock(mutex_);
    // A user named twice names the same sockets twice: dropping repeated socket ids is cheaper
    // than copying and sorting the names.
    std::vector<Id> ids;
    ids.reserve(users.size());
    for (const auto& user : users) {
      auto [first, last] = by_user_.equal_range(user);
      for (auto it = first; it != last; ++it) ids.push_back(it->second);
    }
    // For users a, b, a with sockets 1 and 4 for a and 2 for b, the ids 1, 4, 2, 1, 4 become 1, 2,
    // 4.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    targets.reserve(ids.size());
    for (Id id : ids)
      if (auto client = entries_.at(id).client.lock()) targets.push_back(std::move(client));
  }
  for (const auto& client : targets) client->send(frame);
}

std::vector<std::shared_ptr<Client>> Hub::clients_where(auto&& keep) const {
  std::vector<std::shared_ptr<Client>> found;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_)
    if (keep(entry))
      if (auto client = entry.client.lock()) found.push_back(std::move(client));
  return found;
}

void Hub::end_sessions(const std::vector<std::string>& session_ids, uint16_t code) {
  auto targets = clients_where([&](const Entry& entry) {
    return std::find(session_ids.begin(), session_ids.end(), entry.session_id) != session_ids.end();
  });
  for (auto& client : targets) client->close(code);
}

void Hub::close_all(uint16_t code) {
  for (auto& client : clients_where([](const Entry&) { return true; })) client->close(code);
}

size_t Hub::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quib::realtime
