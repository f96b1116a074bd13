#include "http/json_body.hpp"

#include <gtest/gtest.h>

namespace quib::http {
namespace {

Outcome<JsonBody> parse(std::string text) {
  Request request;
  request.body = std::move(text);
  return JsonBody::parse(request);
}

TEST(JsonBody, RefusesWhatIsNoObject) {
  for (const char* text : {"", "{", "[]", "\"text\"", "1", "null", "{\"a\":\"\xff\"}"}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.failure().status, 400);
    EXPECT_NE(parsed.failure().body.find("\"invalid_body\""), std::string::npos);
  }
}

TEST(JsonBody, ReadsMembersAndNamesTheFirstProblem) {
  auto parsed = parse(R"({"name":"Ada","count":3,"none":null})");
  ASSERT_TRUE(parsed.ok());
  auto& body = parsed.value();
  EXPECT_EQ(body.string("name"), "Ada");
  EXPECT_EQ(body.optional_string("none"), std::nullopt);
  EXPECT_EQ(body.optional_string("absent"), std::nullopt);
  EXPECT_TRUE(body.ok());
  body.string("count");
  body.string("missing");
  ASSERT_FALSE(body.ok());
  auto failure = body.failure();
  EXPECT_EQ(failure.status, 400);
  EXPECT_NE(failure.body.find("count"), std::string::npos);
  EXPECT_EQ(failure.body.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace quib::http
