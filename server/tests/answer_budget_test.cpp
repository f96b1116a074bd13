#include "net/answer_budget.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quib::net {
namespace {

TEST(AnswerBudget, HoldsWithinTheTotalAndEachAddress) {
  AnswerBudget budget(/*total=*/100, /*per_address=*/60);
  std::vector<AnswerHold> held;
  struct Step {
    const char* address;
    size_t bytes;
    bool held;
  } steps[] = {
      {"10.0.0.1", 40, true},  {"10.0.0.1", 20, true},  // exactly its budget
      {"10.0.0.1", 1, false},                           // one byte over it
      {"10.0.0.2", 0, true},                            // an empty answer always fits
      {"10.0.0.2", 61, false},                          // one answer larger than a budget
      {"10.0.0.2", 40, true},                           // exactly the total
      {"10.0.0.3", 1, false},  // the total, though this address holds nothing
  };
  for (const auto& step : steps) {
    auto hold = budget.hold(step.address, step.bytes);
    EXPECT_EQ(hold.has_value(), step.held) << step.address << " " << step.bytes;
    if (hold) held.push_back(std::move(*hold));
  }
  held.erase(held.begin());  // 10.0.0.1's first answer has been written
  EXPECT_TRUE(budget.hold("10.0.0.3", 40)) << "freed bytes count for everybody";
  EXPECT_TRUE(budget.hold("10.0.0.1", 40));
  EXPECT_FALSE(budget.hold("10.0.0.1", 41));
}

TEST(AnswerBudget, AMovedHoldIsReleasedOnce) {
  AnswerBudget budget(10, 10);
  {
    auto hold = budget.hold("a", 10);
    ASSERT_TRUE(hold);
    AnswerHold moved = std::move(*hold);
    AnswerHold assigned = std::move(moved);
    EXPECT_FALSE(budget.hold("b", 1)) << "still held after two moves";
  }
  EXPECT_TRUE(budget.hold("b", 10));
  EXPECT_TRUE(budget.hold("a", 10)) << "released once, not below zero for its address";
}

}  // namespace
}  // namespace quib::net
