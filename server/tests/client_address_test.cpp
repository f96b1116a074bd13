// The address the limits count: the peer, or behind trusted proxies the nearest untrusted hop.
#include "limits/client_address.hpp"

#include <gtest/gtest.h>

#include "api_harness.hpp"

namespace quib::limits {
namespace {

std::vector<AddressRange> ranges(std::initializer_list<const char*> texts) {
  std::vector<AddressRange> parsed;
  for (const char* text : texts) {
    auto range = parse_address_range(text);
    if (!range) ADD_FAILURE() << text;
    if (range) parsed.push_back(*range);
  }
  return parsed;
}

TEST(ClientAddress, TakesTheRightMostHopNoTrustedProxyAdded) {
  auto proxies = ranges({"10.0.0.0/8", "2001:db8::/32", "192.0.2.7"});
  struct Case {
    const char* peer;
    const char* forwarded_for;
    const char* client;
  } cases[] = {
      {"203.0.113.5", "", "203.0.113.5"},              // no proxy
      {"203.0.113.5", "198.51.100.1", "203.0.113.5"},  // an untrusted peer's header counts not
      {"10.1.2.3", "198.51.100.1", "198.51.100.1"},    // one proxy
      {"10.1.2.3", "6.6.6.6, 198.51.100.1", "198.51.100.1"},   // what the client wrote stays left
      {"10.1.2.3", "198.51.100.1, 10.9.9.9", "198.51.100.1"},  // two proxies
      {"192.0.2.7", "2001:db8::1,203.0.113.9", "203.0.113.9"},
      {"2001:db8::5", "[2001:db8:1::9], 2001:db9::1", "2001:db9::1"},
      {"::ffff:10.0.0.1", "198.51.100.1", "198.51.100.1"},  // a mapped peer is the same proxy
      {"10.1.2.3", "::ffff:198.51.100.1", "198.51.100.1"},  // one spelling per address
      {"10.1.2.3", "", "10.1.2.3"},                         // the proxy itself asks
      {"10.1.2.3", "10.0.0.2, 10.0.0.1", "10.0.0.2"},       // only proxies: the farthest
      {"10.1.2.3", "198.51.100.1, unknown", "10.1.2.3"},    // no address: the last hop known
      {"10.1.2.3", "198.51.100.1,,", "10.1.2.3"},
      {"192.0.2.8", "198.51.100.1", "192.0.2.8"},  // a single address is no range
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_address(c.peer, c.forwarded_for, proxies), c.client)
        << c.peer << " / " << c.forwarded_for;
  EXPECT_EQ(client_address("10.1.2.3", "198.51.100.1", {}), "10.1.2.3");  // none trusted
}

TEST(ClientAddress, RangesAreAddressesWithAPrefixThatFits) {
  for (const char* good : {"192.0.2.7", "10.0.0.0/8", "0.0.0.0/0", "::1", "2001:db8::/32", "::/0",
                           "192.0.2.0/32", "::ffff:10.0.0.0/104"})
    EXPECT_TRUE(parse_address_range(good).has_value()) << good;
  for (const char* bad : {"", "proxy.example", "10.0.0.0/33", "2001:db8::/129", "10.0.0.0/",
                          "10.0.0.0/-1", "10.0.0.0/8x", "10.0.0/8"})
    EXPECT_FALSE(parse_address_range(bad).has_value()) << bad;
}

}  // namespace
}  // namespace quib::limits

namespace quib::testing {
namespace {

// Behind a trusted proxy, each client's guesses count for that client alone.
TEST(ClientAddress, TheLimitsCountTheClientBehindATrustedProxy) {
  ApiHarness api({{"register-address", {1, 3600}}});
  api.config.trusted_proxies = {*limits::parse_address_range("10.0.0.0/8")};
  auto register_from = [&](const std::string& name, const std::string& forwarded_for) {
    http::Request request;
    request.method = "POST";
    request.path = "/api/account";
    request.peer = "10.0.0.1";
    request.headers["content-type"] = "application/json";
    request.headers["x-forwarded-for"] = forwarded_for;
    request.body =
        nlohmann::json{{"username", name}, {"password", "a long password"}, {"transport", "bearer"}}
            .dump();
    return api.call_request(request).status;
  };
  EXPECT_EQ(register_from("first", "198.51.100.1"), 200);
  EXPECT_EQ(register_from("second", "198.51.100.2"), 200);
  EXPECT_EQ(register_from("third", "198.51.100.1"), 429);
  EXPECT_EQ(register_from("fourth", "198.51.100.2, 198.51.100.1"), 429);  // a forged left entry
}

}  // namespace
}  // namespace quib::testing
