/*
 * Checks two ways to read a JSON request body: JsonBody, which hands out members one at a time,
 * and read_body, which fills a struct from the member list that struct declares. JsonBody keeps
 * the first problem it meets, so a caller can read several members and ask ok() once at the end.
 * In both, a refusal is a ready answer with status 400 and the error invalid_body.
 */
#include "http/json_body.hpp"

#include <gtest/gtest.h>

namespace quib::http {
namespace {

// The request is gone when this returns, so the tests rely on the parsed body not referring back
// to it.
Outcome<JsonBody> parse(std::string text) {
  Request request;
  request.body = std::move(text);
  return JsonBody::parse(request);
}

TEST(JsonBody, RefusesWhatIsNoObject) {
  // The last text is a well-formed object but for the byte 0xff, which is never valid in UTF-8.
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
  // Null and absent read the same here, and neither counts as a problem: ok() still holds
  // afterwards.
  EXPECT_EQ(body.optional_string("none"), std::nullopt);
  EXPECT_EQ(body.optional_string("absent"), std::nullopt);
  EXPECT_TRUE(body.ok());
  // The results are dropped on purpose; what matters is that the number under "count" is recorded
  // and the missing member after it does not replace it.
  body.string("count");
  body.string("missing");
  ASSERT_FALSE(body.ok());
  auto failure = body.failure();
  EXPECT_EQ(failure.status, 400);
  EXPECT_NE(failure.body.find("count"), std::string::npos);
  EXPECT_EQ(failure.body.find("missing"), std::string::npos);
}

// One field of each kind: a required string, an optional one, and an Update that also tells
// whether the member was sent.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  Update<std::string> nickname;
  // Pairs each JSON name with its field; a field left out of this list would not be filled.
  static constexpr auto members() {
    return std::tuple{member("name", &Sample::name), member("note", &Sample::note),
                      member("nickname", &Sample::nickname)};
  }
};

Outcome<Sample> read(std::string text) {
  Request request;
  request.body = std::move(text);
  return read_body<Sample>(request);
}

TEST(ReadBody, FillsTheStructOrNamesTheFirstProblem) {
  struct Case {
    const char* body;
    const char* message;  // empty: read
  } refused[] = {
      {"[1]", "The request body must be a JSON object."},
      {"{", "The request body is not valid JSON."},
      {R"({"note":"x"})", "The request body needs the member “name”."},
      {R"({"name":1,"note":2})", "The member “name” must be a string."},
      {R"({"name":"a","note":2})", "The member “note” must be a string."},
      {R"({"name":"a","nickname":false})", "The member “nickname” must be a string."},
  };
  for (const auto& c : refused) {
    auto outcome = read(c.body);
    ASSERT_FALSE(outcome.ok()) << c.body;
    EXPECT_EQ(outcome.failure().status, 400);
    // Parsed rather than searched, so the whole message is compared however the body escapes its
    // curly quotes.
    auto answer = nlohmann::json::parse(outcome.failure().body);
    EXPECT_EQ(answer["error"], "invalid_body");
    EXPECT_EQ(answer["message"], c.message) << c.body;
  }
}

// Null gives present without a value, and an empty string is a value like any other.
TEST(ReadBody, TellsALeftOutMemberFromNull) {
  struct Case {
    const char* body;
    bool present;
    std::optional<std::string> value;
  } cases[] = {
      {R"({"name":"a"})", false, std::nullopt},
      {R"({"name":"a","nickname":null})", true, std::nullopt},
      {R"({"name":"a","nickname":""})", true, ""},
      {R"({"name":"a","nickname":"Ada"})", true, "Ada"},
  };
  for (const auto& c : cases) {
    auto outcome = read(c.body);
    ASSERT_TRUE(outcome.ok()) << c.body;
    EXPECT_EQ(outcome.value().name, "a");
    EXPECT_EQ(outcome.value().nickname.present, c.present) << c.body;
    EXPECT_EQ(outcome.value().nickname.value, c.value) << c.body;
  }
}

// 9223372036854775808 is one more than int64_t holds, and 18446744073709551616 is too large even
// for uint64_t. 1e3 and 1.0 are whole in value but written as floating-point numbers, so they are
// refused too.
TEST(JsonBody, ReadsOnlyWholeNumbersThatFit) {
  struct Case {
    const char* value;
    std::optional<int64_t> read;  // none: refused
  } cases[] = {
      {"0", 0},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"2.5", std::nullopt},
      {"\"3\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    // The value is spliced in as raw JSON, so "\"3\"" arrives as a string and 1e3 as a number.
    auto parsed = parse(std::string(R"({"n":)") + c.value + "}");
    ASSERT_TRUE(parsed.ok()) << c.value;
    auto& body = parsed.value();
    auto value = body.integer("n");
    EXPECT_EQ(body.ok(), c.read.has_value()) << c.value;
    if (c.read) EXPECT_EQ(value, *c.read) << c.value;
  }
  // An absent member is reported as needed, not as having the wrong type.
  auto parsed = parse("{}");
  parsed.value().integer("n");
  EXPECT_NE(parsed.value().failure().body.find("needs the member"), std::string::npos);
}

}  // namespace
}  // namespace quib::http
