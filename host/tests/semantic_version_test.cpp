/*
 * Checks `parseSemanticVersion` in two ways: the order of the versions it yields and the set of
 * texts it accepts. The order is checked over an ascending list, pair by neighbouring pair.
 * Acceptance is checked with a table that gives either the text read back or null for a refusal,
 * and build metadata, which is kept in the text, is then shown not to affect equality.
 */
#include "semantic_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each version ranks strictly below the next (the order semver.org gives as its example).
  const std::vector<std::string> ascending = {"0.2.9",
                                              "0.3.0-alpha",
                                              "0.3.0-alpha.1",
                                              "0.3.0-alpha.beta",
                                              "0.3.0-beta",
                                              "0.3.0-beta.2",
                                              "0.3.0-beta.11",
                                              "0.3.0-rc.1",
                                              "0.3.0",
                                              "0.3.1",
                                              "0.10.0",
                                              "1.0.0",
                                              "18446744073709551615.0.0"};
  // Numeric parts compare as numbers, not text: `beta.2` comes before `beta.11`, and 0.3.1 before
  // 0.10.0. Both directions are checked for each pair.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto lower = parseSemanticVersion(ascending[i]);
    auto higher = parseSemanticVersion(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*higher, *lower) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemanticVersion, ReadsLeadingVAndBuildMetadataButRefusesTheMalformed) {
  struct Case {
    const char* text;
    const char* read;  // nullptr: refused
  };
  // Leading v's are dropped and build metadata is kept. The largest number read is
  // 18446744073709551615, which is 2^64 - 1; one more is refused, not wrapped to 0. Leading zeros
  // are refused in the core and in numeric pre-release parts, yet `+20260101` and the like are
  // fine.
  const std::vector<Case> cases = {
      {"0.3.1", "0.3.1"},
      {"v0.3.1", "0.3.1"},
      {"vv1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"1.0.0+20260101", "1.0.0+20260101"},
      {"", nullptr},
      {"1.0", nullptr},
      {"1.0.0.0", nullptr},
      {"01.0.0", nullptr},
      {"1.0.0-01", nullptr},
      {"1.0.0-", nullptr},
      {"1.0.0-a..b", nullptr},
      {"1.0.0+", nullptr},
      {"1.0.0+a_b", nullptr},
      {" 1.0.0", nullptr},
      {"1.0.x", nullptr},
      {"-1.0.0", nullptr},
      {"18446744073709551616.0.0", nullptr},
  };
  for (const Case& c : cases) {
    auto version = parseSemanticVersion(c.text);
    if (c.read) {
      // Stops the test here, since the next line dereferences the result.
      ASSERT_TRUE(version) << c.text;
      EXPECT_EQ(version->text(), c.read);
    } else {
      EXPECT_FALSE(version) << c.text;
    }
  }
  // Build metadata plays no part in the order.
  EXPECT_EQ(*parseSemanticVersion("1.0.0+a"), *parseSemanticVersion("1.0.0+b"));
}

}  // namespace
}  // namespace quib
