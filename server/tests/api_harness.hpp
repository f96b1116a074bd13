#pragma once
// The whole API in-process: the real route table over an in-memory database, the real hashing
// lane and limiter, mail written to an outbox folder of its own. Requests are plain values, so
// rules can be tested without sockets; the limiter's clock is the test's.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/api.hpp"
#include "auth/hashing_lane.hpp"
#include "config.hpp"
#include "limits/rate_limiter.hpp"
#include "mail/mailer.hpp"
#include "realtime/audiences.hpp"
#include "realtime/hub.hpp"
#include "realtime/invite_expiries.hpp"
#include "realtime/presence.hpp"
#include "realtime/publisher.hpp"
#include "realtime/scheduler.hpp"
#include "realtime/tickets.hpp"
#include "storage/database.hpp"
#include "storage/storage.hpp"
#include "voice/call_cleanup.hpp"
#include "voice/media_server.hpp"

namespace quib::testing {

// NOLINTNEXTLINE(bugprone-exception-escape): json's move is noexcept; the check sees inside it
struct Answer {
  int status = 0;
  nlohmann::json body;  // null when empty or not JSON
  http::Response response;

  std::string header(std::string_view name) const;
  std::string error() const { return body.is_object() ? body.value("error", "") : ""; }
};

struct Account {
  std::string username, password, token, id;
};

// A socket stand-in attached to the hub: the frames published to its user, as JSON.
class FrameLog : public realtime::Client {
 public:
  void send(std::shared_ptr<const std::string> frame) override;
  void close(uint16_t /*code*/) override {}
  std::vector<nlohmann::json> frames() const;
  // The `type` of each frame, in order.
  std::vector<std::string> types() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> frames_;
};

// Runs scheduled jobs when the test's clock says they are due, in the scheduler's order.
class ManualScheduler : public realtime::Scheduler {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ManualScheduler(Clock clock) : clock_(std::move(clock)) {}
  void after(std::chrono::milliseconds delay, Job job) override;
  // Runs every job due by now, also those the jobs schedule.
  void run_due();

 private:
  Clock clock_;
  std::multimap<std::chrono::steady_clock::time_point, Job> jobs_;
};

// The media server as the harness sees it: answering or not, the server API requests the
// service made, as "remove ROOM IDENTITY" and "delete ROOM", and who is in its rooms.
class RecordingMediaServer : public voice::MediaServer {
 public:
  bool answers() override { return up; }
  void remove_participant(const std::string& room, const std::string& identity) override;
  void delete_room(const std::string& room) override;
  // The room's sids in `rooms` (none when it is not there) while up; first runs `while_asked`
  // once, as what happens while the first question is on its way.
  std::optional<std::vector<std::string>> connections(const std::string& room) override;
  std::vector<std::string> requests() const;

  std::atomic<bool> up = true;
  std::map<std::string, std::vector<std::string>> rooms;
  std::function<void()> while_asked;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

class ApiHarness {
  std::filesystem::path folder_;  // first: the outbox and the config live in it

 public:
  // `limits` replace the defaults of those names.
  explicit ApiHarness(const std::map<std::string, RateRule, std::less<>>& limits = {});
  ~ApiHarness();

  Answer call(const std::string& method, const std::string& path,
              const nlohmann::json& body = nullptr, const std::string& token = "",
              const std::string& peer = "192.0.2.1");
  // With a body of these bytes, which need not be JSON or UTF-8.
  Answer call_raw(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& token = "", const std::string& peer = "192.0.2.1");
  // This request as it stands (headers and body as given).
  Answer call_request(const http::Request& request);
  // A new account (bearer session), with a confirmed address when `address` is given.
  Account register_account(const std::string& address = "");
  Answer sign_in(const Account& account, const std::string& password,
                 const std::string& peer = "192.0.2.1");
  // The realtime socket's admission with this ticket, from the desktop origin.
  app::Admission open_socket(const std::string& ticket);
  // Every event published to the user from now on (delivered before the write's call returns).
  std::shared_ptr<FrameLog> listen(const std::string& user_id);
  // The mails written so far, as sent.
  std::vector<std::string> mails() const;
  // The link token of the newest mail to `address`.
  std::string link_in_newest_mail(const std::string& address) const;

  // The service's wall clock, in milliseconds since the epoch.
  static int64_t now_ms();
  // Moves the clock of the limiter, the tickets, presence, invite expiries and the call timers
  // on, and runs what fell due. The wall clock the service reads stays the real one.
  void pass(std::chrono::milliseconds time);
  // A realtime socket of the user opens or closes, as the network layer tells presence.
  void socket_opened(const std::string& user_id);
  void socket_closed(const std::string& user_id);

  Config config;
  storage::Database database;
  storage::Storage storage{database, config.name_secret};
  storage::Accounts& accounts = storage.accounts;
  storage::Emails& emails = storage.emails;
  realtime::Hub hub;
  realtime::Tickets tickets{[this] { return clock_; }};
  static constexpr int kHashingThreads = 4;
  auth::HashingLane hashing{kHashingThreads, 64};
  static constexpr int kDecodingThreads = 2;
  WorkLane decoding{kDecodingThreads, 8};
  RecordingMediaServer media;

 private:
  realtime::Audiences audiences_{storage.people};
  realtime::Publisher publisher_;
  ManualScheduler* timers_;  // owned by presence_
  realtime::Presence presence_;
  ManualScheduler* expiry_timers_;  // owned by invite_expiries_
  realtime::InviteExpiries invite_expiries_;
  ManualScheduler call_timers_;
  voice::CallCleanup cleanup_{storage.calls, media};
  std::vector<std::shared_ptr<FrameLog>> listeners_;
  mail::OutboxMailer mailer_;
  std::chrono::steady_clock::time_point clock_ =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  limits::RateLimiter limiter_;
  app::Services services_;
  app::Api api_;
  int accounts_ = 0;
};

}  // namespace quib::testing
