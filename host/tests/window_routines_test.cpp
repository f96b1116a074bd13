#include "window_routines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace quib {
namespace {

// Records the operations in order and fails the ones it is told to.
class FakeWindow : public WindowShell {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> failing;

  std::optional<std::string> restore() override { return step("restore"); }
  std::optional<std::string> show() override { return step("show"); }
  std::optional<std::string> focus() override { return step("focus"); }
  std::optional<std::string> hide() override { return step("hide"); }

 private:
  std::optional<std::string> step(const std::string& name) {
    calls.push_back(name);
    if (std::find(failing.begin(), failing.end(), name) == failing.end()) return std::nullopt;
    return name + " refused (0x80070005)";
  }
};

TEST(ShowRoutine, AttemptsEveryStepThenReportsEachFailureInOrder) {
  struct Case {
    std::vector<std::string> failing;
    std::string errors;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{}, ""},
           {{"show"}, "the window was not shown: show refused (0x80070005)\n"},
           {{"focus", "restore"},
            "the window was not restored: restore refused (0x80070005)\n"
            "the window was not focused: focus refused (0x80070005)\n"},
           {{"restore", "show", "focus"},
            "the window was not restored: restore refused (0x80070005)\n"
            "the window was not shown: show refused (0x80070005)\n"
            "the window was not focused: focus refused (0x80070005)\n"},
       }) {
    FakeWindow window;
    window.failing = c.failing;
    Attention attention;
    attention.markShownForAttention();
    std::ostringstream errors;
    showWindow(&window, attention, errors);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"restore", "show", "focus"}));
    EXPECT_EQ(errors.str(), c.errors);
    EXPECT_FALSE(attention.shownForAttention());
  }
}

TEST(ShowRoutine, WithoutAWindowDoesNothing) {
  Attention attention;
  attention.markShownForAttention();
  std::ostringstream errors;
  showWindow(nullptr, attention, errors);
  EXPECT_TRUE(attention.shownForAttention());
  EXPECT_EQ(errors.str(), "");
}

TEST(HideRoutine, ReportsAFailedHide) {
  FakeWindow window;
  std::ostringstream quiet;
  hideWindow(window, quiet);
  EXPECT_EQ(quiet.str(), "");
  window.failing = {"hide"};
  std::ostringstream errors;
  hideWindow(window, errors);
  EXPECT_EQ(errors.str(), "the window was not hidden: hide refused (0x80070005)\n");
}

}  // namespace
}  // namespace quib
