#pragma once
// The LiveKit media server as the service uses it: whether it answers, and its server API
// (Twirp over HTTP) for taking people out of a media room, closing one and listing who is in one.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "realtime/scheduler.hpp"
#include "voice/access_token.hpp"

namespace quib::voice {

class MediaServer {
 public:
  virtual ~MediaServer() = default;
  // Set up, and answering now. Blocks for a second or two at most.
  virtual bool answers() = 0;
  // Both return at once; the request runs later on a thread of its own and a failure is logged.
  virtual void remove_participant(const std::string& room, const std::string& identity) = 0;
  virtual void delete_room(const std::string& room) = 0;
  // The sids of the connections in the room now (none when the room is not open); nothing when
  // the server does not answer or fails. Blocks for a few seconds at most.
  virtual std::optional<std::vector<std::string>> connections(const std::string& room) = 0;
};

// The server API's address for a client's signalling address: ws → http, wss → https.
std::string api_origin(const std::string& url);

class LiveKitServer final : public MediaServer {
 public:
  // An empty url, key or secret leaves it unconfigured: it never answers.
  LiveKitServer(const std::string& url, KeyPair keys);

  bool answers() override;
  void remove_participant(const std::string& room, const std::string& identity) override;
  void delete_room(const std::string& room) override;
  std::optional<std::vector<std::string>> connections(const std::string& room) override;

 private:
  void call(const std::string& method, const std::string& room, const std::string& body);

  std::string origin_;
  KeyPair keys_;
  // A recent good answer stands for a while, so that a burst of joins asks once.
  std::atomic<int64_t> answered_at_ms_{0};
  std::unique_ptr<realtime::SchedulerThread> jobs_;
};

}  // namespace quib::voice
