/*
 * Checks that a total cap and a per-address cap both limit the slots handed out, and that a slot
 * gives its place back when it is destroyed. The first test keeps admitted slots alive in a
 * vector, so erasing one frees a place. The second moves one slot along under caps of one.
 */
#include "net/connection_limits.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quib::net {
namespace {

TEST(ConnectionLimits, CapsTheTotalAndEachAddress) {
  ConnectionLimits limits(/*total=*/4, /*per_address=*/2);
  std::vector<ConnectionSlot> held;
  struct Step {
    const char* address;
    bool admitted;
  } steps[] = {
      {"10.0.0.1", true},  {"10.0.0.1", true},
      {"10.0.0.1", false},  // its own cap
      {"10.0.0.2", true},  {"10.0.0.3", true},
      {"10.0.0.4", false},  // the total cap, though this address has none open
  };
  for (const auto& step : steps) {
    auto slot = limits.take(step.address);
    EXPECT_EQ(slot.has_value(), step.admitted) << step.address;
    if (slot) held.push_back(std::move(*slot));
  }
  held.erase(held.begin());  // one of 10.0.0.1's closes
  // Three of four places are held here. The slot taken by this check dies with its statement,
  // leaving a place for the next one.
  EXPECT_TRUE(limits.take("10.0.0.4").has_value()) << "a freed slot counts for everybody";
  EXPECT_TRUE(limits.take("10.0.0.1").has_value());
}

TEST(ConnectionLimits, AMovedSlotIsReleasedOnce) {
  ConnectionLimits limits(1, 1);
  {
    auto slot = limits.take("a");
    ASSERT_TRUE(slot);
    ConnectionSlot moved = std::move(*slot);
    ConnectionSlot assigned = std::move(moved);
    EXPECT_FALSE(limits.take("b")) << "still held after two moves";
  }
  auto again = limits.take("b");
  EXPECT_TRUE(again);
  EXPECT_FALSE(limits.take("c")) << "released exactly once, not once per moved-from copy";
}

}  // namespace
}  // namespace quib::net
