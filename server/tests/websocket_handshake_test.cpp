/*
 * Checks handshake_refusal(), which yields nothing for a proper WebSocket upgrade request and an
 * error response with a JSON body for a flawed one. valid_upgrade() builds a request that passes;
 * the table test takes a new one for each row, spoils one thing in it and compares status and
 * body. The first test shows that the starting request is accepted, so a refusal in the second
 * comes from the row's flaw.
 */
#include "net/websocket_handshake.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quib::net {
namespace {

BeastRequest valid_upgrade() {
  BeastRequest request{bhttp::verb::get, "/api/realtime?ticket=x", 11};
  request.set(bhttp::field::host, "127.0.0.1");
  // Connection holds a comma-separated list, so the upgrade token has to be found beside another
  // entry.
  request.set(bhttp::field::connection, "keep-alive, Upgrade");
  request.set(bhttp::field::upgrade, "websocket");
  request.set(bhttp::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(bhttp::field::sec_websocket_version, "13");
  return request;
}

TEST(HandshakeRefusal, AcceptsAValidHandshake) {
  EXPECT_FALSE(handshake_refusal(valid_upgrade()));
}

TEST(HandshakeRefusal, AnswersEveryFlawWithJson) {
  struct Case {
    const char* flaw;
    void (*spoil)(BeastRequest&);
    int status;
    const char* code;
  } cases[] = {
      {"HTTP/1.0", [](BeastRequest& r) { r.version(10); }, 400, "bad_request"},
      {"POST", [](BeastRequest& r) { r.method(bhttp::verb::post); }, 400, "bad_request"},
      {"no Host", [](BeastRequest& r) { r.erase(bhttp::field::host); }, 400, "bad_request"},
      {"no Upgrade token in Connection",
       [](BeastRequest& r) { r.set(bhttp::field::connection, "keep-alive"); }, 400, "bad_request"},
      {"another protocol", [](BeastRequest& r) { r.set(bhttp::field::upgrade, "h2c"); }, 400,
       "bad_request"},
      {"no key", [](BeastRequest& r) { r.erase(bhttp::field::sec_websocket_key); }, 400,
       "bad_request"},
      {"a short key", [](BeastRequest& r) { r.set(bhttp::field::sec_websocket_key, "abc="); }, 400,
       "bad_request"},
      {"a key that is no base64",
       [](BeastRequest& r) { r.set(bhttp::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25j*Q=="); },
       400, "bad_request"},
      {"no version", [](BeastRequest& r) { r.erase(bhttp::field::sec_websocket_version); }, 426,
       "upgrade_required"},
      {"version 8", [](BeastRequest& r) { r.set(bhttp::field::sec_websocket_version, "8"); }, 426,
       "upgrade_required"},
  };
  for (const auto& c : cases) {
    auto request = valid_upgrade();
    c.spoil(request);
    auto refusal = handshake_refusal(request);
    // Ends the test when there is no refusal, because the lines below dereference it.
    ASSERT_TRUE(refusal) << c.flaw;
    EXPECT_EQ(refusal->status, c.status) << c.flaw;
    auto body = nlohmann::json::parse(refusal->body);
    EXPECT_EQ(body["error"], c.code) << c.flaw;
    EXPECT_TRUE(body["message"].is_string()) << c.flaw;
    // A 426 has to tell the client which protocol version to come back with.
    if (c.status == 426) EXPECT_EQ(*refusal->find_header("Sec-WebSocket-Version"), "13");
  }
}

}  // namespace
}  // namespace quib::net
