// A ticket asked for through the API opens a socket within its 30 s and never after: the
// upgrade goes ahead without an owner, which the network layer closes with 4401.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/api.hpp"
#include "auth/crypto.hpp"
#include "limits/rate_limiter.hpp"
#include "mail/mailer.hpp"
#include "realtime/hub.hpp"
#include "storage/database.hpp"

namespace quib::app {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kNow = 1'700'000'000'000;

struct RealtimeAdmission : ::testing::Test {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quib-admission-" + std::to_string(::getpid()));
  Config config =
      std::get<Config>(parse_config({"--data", folder.string(), "--public-origin",
                                     "http://127.0.0.1:1", "--allowed-origins", "quib://app"},
                                    {}));
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  std::unique_ptr<storage::Database> database;
  std::unique_ptr<storage::Accounts> accounts;
  std::unique_ptr<storage::Emails> emails;
  realtime::Hub hub;
  realtime::Tickets tickets{[this] { return now; }};
  mail::NoMailer mailer;
  limits::RateLimiter limiter{config.rate_limits};
  std::unique_ptr<Services> services;
  std::unique_ptr<Api> api;
  std::string token;

  void SetUp() override {
    ASSERT_TRUE(crypto::init());
    std::filesystem::create_directories(folder);
    database = std::make_unique<storage::Database>((folder / "quib.db").string(), 1);
    accounts = std::make_unique<storage::Accounts>(*database);
    emails = std::make_unique<storage::Emails>(*database);
    services = std::make_unique<Services>(
        Services{config, *accounts, *emails, hub, tickets, mailer, limiter, [] { return kNow; }});
    api = std::make_unique<Api>(*services);
    token = crypto::random_token();
    accounts->create_account({"alice-id", "alice", std::nullopt, std::nullopt, false}, "hash",
                             std::nullopt, std::nullopt,
                             {"session-id", "alice-id", crypto::token_hash(token), "bearer", kNow});
  }
  void TearDown() override {
    api.reset();
    database.reset();
    std::filesystem::remove_all(folder);
  }

  std::string ticket() {
    http::Request request{"POST", "/api/realtime/tickets", "", {}, "", "127.0.0.1"};
    request.headers["authorization"] = "Bearer " + token;
    auto response = api->handle(request);
    EXPECT_EQ(response.status, 200) << response.body;
    return nlohmann::json::parse(response.body).value("ticket", "");
  }
  Admission upgrade(const std::string& ticket) {
    http::Request request{"GET", "/api/realtime", "ticket=" + ticket, {}, "", "127.0.0.1"};
    request.headers["origin"] = "quib://app";
    return api->admit_realtime(request);
  }
};

TEST_F(RealtimeAdmission, ATicketOpensOneSocketWithinThirtySecondsOnly) {
  auto fresh = ticket(), late = ticket();
  now += 29s;
  auto admitted = upgrade(fresh);
  EXPECT_FALSE(admitted.refusal.has_value());
  ASSERT_TRUE(admitted.owner.has_value());
  EXPECT_EQ(admitted.owner->session_id, "session-id");
  EXPECT_EQ(admitted.owner->user_id, "alice-id");
  now += 1s;
  for (const auto& used_or_expired : {fresh, late}) {
    auto refused = upgrade(used_or_expired);
    EXPECT_FALSE(refused.refusal.has_value());  // upgraded, then closed with 4401
    EXPECT_FALSE(refused.owner.has_value());
  }
}

}  // namespace
}  // namespace quib::app
