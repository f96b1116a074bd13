/*
 * Pins the exact text `systemError` builds: the description, a space, then the code padded to
 * eight upper-case digits; an empty description drops the space too.
 */
#include "result.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(SystemFailureText, IsTheDescriptionThenTheCodeInUpperCaseHex) {
  EXPECT_EQ(systemError("Element not found.", 0x80070490).message,
            "Element not found. (0x80070490)");
  EXPECT_EQ(systemError("Could not connect", 0xabcdef).message, "Could not connect (0x00ABCDEF)");
  EXPECT_EQ(systemError("", 0).message, "(0x00000000)");
}

}  // namespace
}  // namespace quib
