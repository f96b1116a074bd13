/*
 * Checks how parse_config turns command-line arguments and a map of environment variables into
 * either a filled Config or a string that says what was wrong. The tests hand in both sources
 * themselves and look at which alternative of the variant came back before they read it. A
 * configuration needs --data, so tests about other options add it to their arguments. The check
 * for loopback hosts is tested on its own, and which ring length test is built depends on
 * QUIB_TEST_HOOKS.
 */
#include "config.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(Config, FlagsWinOverVariables) {
  // Listen address and origins come from both sources, so the flag must win; the SMTP URL, public
  // origin and proxies come from variables alone and must still get through. The flags also mix
  // both spellings, "--listen value" and "--data=value".
  auto parsed =
      parse_config({"--listen", "127.0.0.1:9000", "--data=/tmp/d", "--allowed-origins",
                    "quib://app, http://localhost:5173", "--rate-limit", "sign-in-account=2/5"},
                   {{"QUIB_LISTEN", "0.0.0.0:1"},
                    {"QUIB_ALLOWED_ORIGINS", "https://old.example"},
                    {"QUIB_SMTP_URL", "smtp://mail.example"},
                    {"QUIB_PUBLIC_ORIGIN", "https://chat.example/"},
                    {"QUIB_TRUSTED_PROXIES", "10.0.0.0/8, ::1"}});
  // Stops the test here on a refusal, since std::get<Config> would throw on the string
  // alternative. The text after << is evaluated only on failure, when the string is there to be
  // read.
  ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << std::get<std::string>(parsed);
  auto& config = std::get<Config>(parsed);
  EXPECT_EQ(config.listen_host, "127.0.0.1");
  EXPECT_EQ(config.listen_port, 9000);
  EXPECT_EQ(config.data_dir, "/tmp/d");
  // The variable ended in a slash, which must be gone here.
  EXPECT_EQ(config.public_origin, "https://chat.example");
  EXPECT_TRUE(config.secure_cookies());
  EXPECT_EQ(config.public_host(), "chat.example");
  // The list is split at the comma, and the space after it does not become part of the second
  // origin.
  EXPECT_EQ(config.allowed_origins,
            (std::vector<std::string>{"quib://app", "http://localhost:5173"}));
  EXPECT_EQ(config.smtp_url, "smtp://mail.example");
  EXPECT_EQ(config.trusted_proxies.size(), 2u);
  // "sign-in-account=2/5" reads as count 2 in a window of 5 seconds.
  EXPECT_EQ(config.rate_limits.at("sign-in-account").count, 2);
  EXPECT_EQ(config.rate_limits.at("sign-in-account").window_s, 5);
  // Overriding one limit leaves the others alone. The comparison is with the default itself, so a
  // new default does not break this test.
  EXPECT_EQ(config.rate_limits.at("register-address").count,
            default_rate_limits().at("register-address").count);
}

// Only a fragment of each message is checked, so the wording may change as long as it still names
// the culprit.
TEST(Config, ExplainsWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{}, "--data"},
      {{"--data", "d", "--listen", "nowhere"}, "--listen"},
      {{"--data", "d", "--public-origin", "https://x/path"}, "--public-origin"},
      {{"--data", "d", "--rate-limit", "nothing=1/2"}, "nothing"},
      {{"--data", "d", "--rate-limit", "sign-in-account=0/2"}, "--rate-limit"},
      {{"--data", "d", "--bogus", "1"}, "--bogus"},
      {{"--data"}, "--data"},
      {{"--data", "d", "--max-connections", "0"}, "--max-connections"},
      {{"--data", "d", "--max-connections-per-address", "many"}, "--max-connections-per-address"},
      {{"--data", "d", "--trusted-proxies", "10.0.0.0/8,proxy.example"}, "proxy.example"},
      {{"--data", "d", "--name-secret", std::string(31, 's')}, "--name-secret"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_config(c.args, {});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find(c.mentions), std::string::npos)
        << std::get<std::string>(parsed);
  }
}

#if QUIB_TEST_HOOKS
TEST(Config, ATestBuildTakesAShorterRing) {
  // Answers -1 for a refused configuration, so a refusal shows up as a wrong number instead of an
  // exception from std::get.
  auto ring_of = [](std::vector<std::string> args, const std::map<std::string, std::string>& env) {
    args.insert(args.begin(), {"--data", "d"});
    auto parsed = parse_config(args, env);
    return std::holds_alternative<Config>(parsed) ? std::get<Config>(parsed).ring_ms : -1;
  };
  EXPECT_EQ(ring_of({}, {}), 30000);
  EXPECT_EQ(ring_of({"--ring-ms", "1500"}, {}), 1500);
  EXPECT_EQ(ring_of({}, {{"QUIB_RING_MS", "2500"}}), 2500);
  // 0 and 30001 lie just outside what is taken: the option can shorten the default of 30000 ms but
  // not lengthen it.
  for (const char* wrong : {"0", "30001", "soon"}) {
    auto parsed = parse_config({"--data", "d", "--ring-ms", wrong}, {});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << wrong;
    EXPECT_NE(std::get<std::string>(parsed).find("--ring-ms"), std::string::npos) << wrong;
  }
}
#else
// Without the hooks the flag is refused like any unknown option, while the variable is passed over
// without an error and the ring keeps its 30000 ms.
TEST(Config, AReleaseBuildKnowsNoRingLength) {
  auto parsed = parse_config({"--data", "d", "--ring-ms", "1500"}, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), "unknown option --ring-ms");
  auto from_env = parse_config({"--data", "d"}, {{"QUIB_RING_MS", "1500"}});
  ASSERT_TRUE(std::holds_alternative<Config>(from_env));
  EXPECT_EQ(std::get<Config>(from_env).ring_ms, 30000);
}
#endif

// The outbox is for a service only this machine reaches, so the host must be a loopback
// address, not merely look like one.
TEST(Config, LoopbackHostsAreAddressesOfThisMachine) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"localhost", true},
      {"LocalHost", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"[::ffff:127.0.0.1]", true},
      {"127.evil.example", false},
      {"127.0.0.1.example", false},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"localhost.example", false},
      {"[::2]", false},
      {"[::ffff:10.0.0.1]", false},
      {"::1", false},
      {"chat.example", false},
      {"", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
}

TEST(Config, AllowsTheDesktopOriginUnlessAListIsGiven) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    std::vector<std::string> allowed;
  } cases[] = {
      {{}, {}, {"quib://app"}},
      {{"--allowed-origins", "https://a.example"}, {}, {"https://a.example"}},
      {{}, {{"QUIB_ALLOWED_ORIGINS", "https://b.example"}}, {"https://b.example"}},
      {{"--allowed-origins="}, {}, {}},  // none at all
  };
  for (auto& c : cases) {
    // Must come before the front() below, which needs a list that is not empty.
    c.args.insert(c.args.end(), {"--data", "d"});
    auto parsed = parse_config(c.args, c.environment);
    ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<Config>(parsed).allowed_origins, c.allowed) << c.args.front();
  }
}

TEST(Config, ReadsTheNameSecretFromTheFlagOrTheVariable) {
  // 32 characters is the shortest secret taken, as 31 are refused above. The differing letters and
  // lengths show which source won.
  const std::string flag(32, 'f'), variable(40, 'v');
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    std::string secret;
  } cases[] = {
      {{}, {}, ""},  // none: the data folder's
      {{}, {{"QUIB_NAME_SECRET", variable}}, variable},
      {{"--name-secret", flag}, {{"QUIB_NAME_SECRET", variable}}, flag},
  };
  for (auto& c : cases) {
    c.args.insert(c.args.end(), {"--data", "d"});
    auto parsed = parse_config(c.args, c.environment);
    ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<Config>(parsed).name_secret, c.secret);
  }
  // A refusal never repeats the secret.
  auto refused = parse_config({"--data", "d", "--name-secret", "short-secret"}, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused).find("short-secret"), std::string::npos);
}

TEST(Config, ReadsTheConnectionCaps) {
  // The flag's 50 beats the variable's 9, and the cap per address comes from its variable alone.
  auto parsed =
      parse_config({"--data", "d", "--max-connections", "50"},
                   {{"QUIB_MAX_CONNECTIONS", "9"}, {"QUIB_MAX_CONNECTIONS_PER_ADDRESS", "7"}});
  ASSERT_TRUE(std::holds_alternative<Config>(parsed)) << std::get<std::string>(parsed);
  EXPECT_EQ(std::get<Config>(parsed).max_connections, 50);
  EXPECT_EQ(std::get<Config>(parsed).max_connections_per_address, 7);
}

}  // namespace
}  // namespace quib
