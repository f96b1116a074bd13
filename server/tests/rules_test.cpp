#include "auth/rules.hpp"

#include <gtest/gtest.h>

namespace quib::rules {
namespace {

TEST(UsernameRule, NormalisesThenChecks) {
  struct Case {
    const char* typed;
    const char* normalized;
    bool valid;
  } cases[] = {
      {"  Alice.B  ", "alice.b", true},
      {"ab", "ab", false},
      {"abc", "abc", true},
      {"\u00a0Bob_9\u3000", "bob_9", true},  // JS white space
      {"åsa", "åsa", false},
      {"a b c", "a b c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_username(c.typed), c.normalized) << c.typed;
    EXPECT_EQ(valid_username(normalize_username(c.typed)), c.valid) << c.typed;
  }
  EXPECT_TRUE(valid_username(std::string(32, 'a')));
  EXPECT_FALSE(valid_username(std::string(33, 'a')));
}

TEST(PasswordRule, CountsCodePointsAndRefusesTheUsername) {
  EXPECT_EQ(password_problem("1234567", "bob"), "Use at least 8 characters.");
  EXPECT_EQ(password_problem("😀😀😀😀😀😀😀😀", "bob"), std::nullopt);  // 8 code points, 32 bytes
  EXPECT_EQ(password_problem(std::string(256, 'p'), "bob"), std::nullopt);
  EXPECT_EQ(password_problem(std::string(257, 'p'), "bob"), "Use at most 256 characters.");
  EXPECT_EQ(password_problem("Alice.B123", "alice.b123"), "Use something else than your username.");
  EXPECT_EQ(password_problem("Alice.B123", ""), std::nullopt);
  EXPECT_TRUE(password_problem("\xff\xfe long enough", "bob").has_value());  // not UTF-8
}

TEST(EmailRule, FollowsTheClientForm) {
  EXPECT_EQ(normalize_email("  Ada@Example.ORG "), "Ada@example.org");
  struct Case {
    std::string address;
    bool valid;
  } cases[] = {
      {"ada@example.org", true},
      {"a.b+c@sub.example.co", true},
      {"o'hara@example.org", true},
      {"ada@localhost", false},     // needs a dot
      {"ada@example.1org", false},  // last label starts with a digit
      {"ada@-example.org", false},
      {"ada@example-.org", false},
      {".ada@example.org", false},
      {"a..b@example.org", false},
      {"ada@@example.org", false},
      {"ada example@example.org", false},
      {"@example.org", false},
      {std::string(64, 'a') + "@example.org", true},
      {std::string(65, 'a') + "@example.org", false},
      {"a@" + std::string(63, 'b') + ".org", true},
      {"a@" + std::string(64, 'b') + ".org", false},
      {"a@" + std::string(62, 'b') + "." + std::string(62, 'c') + "." + std::string(62, 'd') + "." +
           std::string(62, 'e') + ".org",
       false},  // longer than 254
  };
  for (const auto& c : cases) EXPECT_EQ(valid_email(c.address), c.valid) << c.address;
}

TEST(DisplayTextRule, CollapsesSpaceAndRefusesFormatCharacters) {
  auto ok = check_display_text("  Ada \t  Lovelace ", 32);
  EXPECT_EQ(ok.text, "Ada Lovelace");
  EXPECT_EQ(ok.problem, std::nullopt);
  EXPECT_EQ(check_display_text(std::string(32, 'x'), 32).problem, std::nullopt);
  EXPECT_EQ(check_display_text(std::string(33, 'x'), 32).problem, "use at most 32 characters");
  // 40 emoji are 40 code points.
  std::string emoji;
  for (int i = 0; i < 40; ++i) emoji += "🦊";
  EXPECT_EQ(check_display_text(emoji, 40).problem, std::nullopt);
  EXPECT_EQ(check_display_text("👩\u200d💻", 32).problem, std::nullopt);  // ZWJ
  EXPECT_EQ(check_display_text("🏴\U000E0067\U000E0062\U000E007F", 32).problem,
            std::nullopt);  // tags
  for (const char* refused : {"Ada\u200f", "Ada\u0007", "Ada\u00ad", "Ada\ue000", "\xff"})
    EXPECT_TRUE(check_display_text(refused, 32).problem.has_value()) << refused;
}

TEST(DisplayTextRule, NeedsSomethingVisibleAndJoinersOnlyInEmoji) {
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {
      {"Ada", true},
      {"", true},  // removes the nickname
      {"\u200d", false},
      {"\u200c\u200d\u200c", false},
      {"\u3164", false},                // Hangul filler, looks blank
      {"\u2800 \u3164", false},         // braille blank and a filler
      {"\ufe0f", false},                // a lone selector
      {"\U000E0067\U000E007F", false},  // tags without their emoji
      {"👩\u200d💻", true},
      {"👩🏽\u200d💻", true},  // skin tone inside the sequence
      {"❤\ufe0f\u200d🔥", true},      // presentation selector before the joiner
      {"Ada\u200dLovelace", false},  // a joiner between letters
      {"👩\u200d", false},            // a joiner at the end
      {"\u200d💻", false},            // and at the start
      {"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", true},
      {"🏴\U000E0067\U000E0062", false},  // not closed by the cancel tag
      {"Ada\U000E0067\U000E007F", false},   // tags after a letter
      {"🏴\U000E007F", false},            // a cancel tag with no tag before it
      {"Ada\u200c", true},                  // ZWNJ stays for the scripts that need it
  };
  for (const auto& c : cases) {
    auto checked = check_display_text(c.typed, 32);
    EXPECT_EQ(!checked.problem.has_value(), c.accepted) << c.typed;
    if (!c.accepted)
      EXPECT_EQ(checked.problem, "use letters, digits, punctuation, symbols, emoji and spaces")
          << c.typed;
  }
}

}  // namespace
}  // namespace quib::rules
