/*
 * Checks the form, hashing and generation of tokens. Two fixed tokens serve as accepted samples,
 * and damaged copies of them must be refused. Generated tokens go through the same form check,
 * which ties the generator to what the checker accepts.
 */
#include "auth/crypto.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quib::crypto {
namespace {

// Between them, the two cover the whole URL-safe alphabet.
constexpr std::string_view kFirst = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq";
constexpr std::string_view kSecond = "rstuvwxyz0123456789-_ABCDEFGHIJKLMNOPQRSTUV";

std::string with(std::string_view token, size_t at, char c) {
  std::string changed(token);
  changed[at] = c;
  return changed;
}

TEST(Tokens, AreExactly43CharactersOfTheUrlSafeAlphabet) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {std::string(kFirst), true},
      {std::string(kSecond), true},
      {std::string(kFirst.substr(0, 42)), false},
      {std::string(kFirst) + "A", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_token(c.text), c.accepted) << c.text;
  // Each character next to a range of the alphabet, and those of the other base64.
  for (char c : {'@', '[', '`', '{', '/', ':', '+', '=', '.', ' ', '~', '\0', '\x80'}) {
    // Position 20 lies inside the token and 42 is its last character, so a check that stops early,
    // for instance at a NUL, would fail here.
    EXPECT_FALSE(looks_like_token(with(kFirst, 20, c))) << int(c);
    EXPECT_FALSE(looks_like_token(with(kFirst, 42, c))) << int(c);
  }
}

TEST(Tokens, AreStoredAsTheirSha256InHex) {
  EXPECT_EQ(token_hash(kFirst), "769e8d95aa246a02d94d48c42fb7183e531c85c41d5b3456ddb90011712d8bd7");
  EXPECT_EQ(token_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Tokens, RandomOnesAreWellFormedAndDistinct) {
  // init() has to succeed before random_token() is called.
  ASSERT_TRUE(init());
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto token = random_token();
    EXPECT_TRUE(looks_like_token(token)) << token;
    seen.insert(token);
  }
  // The set drops duplicates, so a size of 100 means that no token came twice.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace quib::crypto
