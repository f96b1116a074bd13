#pragma once
// The socket registry: which open socket belongs to which user and session. The publisher hands
// it each event's frame and users; the hub passes the frame to each open socket of theirs.
// Sockets are the network layer's; the hub sees only this small interface.
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quib::realtime {

inline constexpr uint16_t kSessionEnded = 4401;
inline constexpr uint16_t kGoingAway = 1001;

class Client {
 public:
  virtual ~Client() = default;
  // Both may be called from any thread and return at once.
  virtual void send(std::shared_ptr<const std::string> frame) = 0;
  virtual void close(uint16_t code) = 0;
};

std::string frame(std::string_view type, const nlohmann::json& data);
std::string frame(std::string_view type);  // without data ("pong", "resync")
// What the service answers to a frame from a client: "pong" for a "ping", else nothing.
std::optional<std::string> reply_to(std::string_view text);

class Hub {
 public:
  using Id = uint64_t;

  Id attach(const std::string& user_id, const std::string& session_id,
            std::weak_ptr<Client> client);
  void detach(Id id);

  // Every socket of these users gets the frame once, however often a user is named.
  void deliver(const std::shared_ptr<const std::string>& frame,
               const std::vector<std::string>& users);
  // Closes every socket opened with one of these sessions.
  void end_sessions(const std::vector<std::string>& session_ids, uint16_t code);
  void close_all(uint16_t code);
  size_t size() const;

 private:
  struct Entry {
    std::string user_id;
    std::string session_id;
    std::weak_ptr<Client> client;
  };
  std::vector<std::shared_ptr<Client>> clients_where(auto&& keep) const;

  mutable std::mutex mutex_;
  Id next_ = 1;
  std::unordered_map<Id, Entry> entries_;
  std::unordered_multimap<std::string, Id> by_user_;
};

}  // namespace quib::realtime
