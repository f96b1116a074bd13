/*
 * Checks the table that gives each error its code, status and sentence, and the answers built from
 * it. The first test walks the whole enum and compares each built answer with its table entry; the
 * second covers answers that tell a client how long to wait.
 */
#include "http/errors.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace quib::http {
namespace {

TEST(ErrorCatalogue, EachCodeHasOneStatusAndASentence) {
  std::set<std::string_view> codes;
  // Relies on the values running from 0 without gaps and on voice_unavailable being the last; an
  // error added after it would go unchecked.
  for (int i = 0; i <= static_cast<int>(Error::voice_unavailable); ++i) {
    auto kind = describe(static_cast<Error>(i));
    // insert() reports false for a code already seen.
    EXPECT_TRUE(codes.insert(kind.code).second) << kind.code;
    EXPECT_GE(kind.status, 400) << kind.code;
    EXPECT_LT(kind.status, 600) << kind.code;
    auto answer = error(static_cast<Error>(i));
    EXPECT_EQ(answer.status, kind.status);
    auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body, (nlohmann::json{{"error", kind.code}, {"message", kind.message}}));
  }
}

TEST(ErrorCatalogue, WaitsCarryRetryAfter) {
  struct Case {
    Response answer;
    int status;
    const char* code;
    const char* retry_after;
  } cases[] = {
      {rate_limited(1), 429, "rate_limited", "1"},
      {rate_limited(90), 429, "rate_limited", "90"},
      {overloaded(1), 503, "overloaded", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer.status, c.status);
    EXPECT_EQ(nlohmann::json::parse(c.answer.body)["error"], c.code);
    // Fatal, since the next line dereferences the pointer.
    ASSERT_NE(c.answer.find_header("Retry-After"), nullptr);
    EXPECT_EQ(*c.answer.find_header("Retry-After"), c.retry_after);
  }
  EXPECT_EQ(nlohmann::json::parse(rate_limited(1).body)["message"],
            "Too many attempts. Try again in 1 second.");
  EXPECT_EQ(nlohmann::json::parse(rate_limited(90).body)["message"],
            "Too many attempts. Try again in 90 seconds.");
}

}  // namespace
}  // namespace quib::http
