/*
 * Checks the window operations at two levels. WindowShell's own operations wrap each platform step
 * in checks: the window must still exist before it, and the visibility must have changed after a
 * show or hide. The free routines showWindow, hideWindow and minimizeWindow build on a window like
 * this and turn failures into lines on a stream instead of returning them. showWindow also clears
 * the attention note, which ties it to the code that hides a window again once attention ends.
 */
#include "window_routines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "fake_window.h"

namespace quib {
namespace {

TEST(WindowShell, ChecksEveryPlatformSharesAroundTheSteps) {
  using Operation = Result<void> (WindowShell::*)();
  struct Case {
    const char* name;
    Operation operation;
    // The state the fake starts in. With stuck set, a show or hide reports success but the
    // visibility stays as it was, which only the check after the step can notice.
    bool gone, shown, stuck;
    std::vector<std::string> failing;
    std::vector<std::string> calls;
    std::string error;  // empty: works
  };
  const std::vector<Case> cases = {
      {"restore, gone", &WindowShell::restore, true, true, false, {}, {}, "the window is gone"},
      {"show, gone", &WindowShell::show, true, false, false, {}, {}, "the window is gone"},
      {"focus, gone", &WindowShell::focus, true, true, false, {}, {}, "the window is gone"},
      {"hide, gone", &WindowShell::hide, true, true, false, {}, {}, "the window is gone"},
      {"minimize, gone", &WindowShell::minimize, true, false, false, {}, {}, "the window is gone"},
      // Minimized from hidden, as a start without a tray does.
      {"minimize", &WindowShell::minimize, false, false, false, {}, {"minimize"}, ""},
      {"show", &WindowShell::show, false, false, false, {}, {"show"}, ""},
      {"show that leaves it hidden",
       &WindowShell::show,
       false,
       false,
       true,
       {},
       {"show"},
       "the window system did not show the window"},
      {"show refused",
       &WindowShell::show,
       false,
       false,
       false,
       {"show"},
       {"show"},
       "show refused (0x80070005)"},
      {"focus", &WindowShell::focus, false, true, false, {}, {"focus"}, ""},
      {"focus while hidden",
       &WindowShell::focus,
       false,
       false,
       false,
       {},
       {},
       "the window is not visible"},
      {"hide", &WindowShell::hide, false, true, false, {}, {"hide"}, ""},
      {"hide that leaves it visible",
       &WindowShell::hide,
       false,
       true,
       true,
       {},
       {"hide"},
       "the window is still visible"},
      // The step's own error is the one reported, not the check after it.
      {"hide refused",
       &WindowShell::hide,
       false,
       true,
       false,
       {"hide"},
       {"hide"},
       "hide refused (0x80070005)"},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    window.gone = c.gone;
    window.shown = c.shown;
    window.stuck = c.stuck;
    window.failing = c.failing;
    // The outer parentheses are needed because a call binds tighter than the .* operator.
    Result<void> result = (window.*c.operation)();
    EXPECT_EQ(result ? "" : result.error().message, c.error) << c.name;
    // For a window that is gone, and for a focus while hidden, the list is empty: the check turns
    // the operation down before the platform step is reached.
    EXPECT_EQ(window.calls, c.calls) << c.name;
  }
}

// A failed step doesn't stop the later ones. The row that fails "focus" and "restore" names them
// in that order, yet the errors come out as restore, then focus, following the steps and not the
// list.
TEST(ShowRoutine, AttemptsEveryStepThenReportsEachFailureInOrder) {
  struct Case {
    std::vector<std::string> failing;
    std::string errors;
  };
  // The type is spelled out because nested braces alone give the loop nothing to deduce Case from.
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
    // The fake has to start out visible. Focus is logged even where show is refused, and focusing
    // a hidden window would be turned down before the log.
    FakeWindow window;
    window.failing = c.failing;
    Attention attention;
    // Set beforehand so that the last expectation proves showWindow cleared it. It is cleared even
    // when all three steps fail.
    attention.markShownForAttention();
    std::ostringstream errors;
    showWindow(&window, attention, errors);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"restore", "show", "focus"}));
    EXPECT_EQ(errors.str(), c.errors);
    EXPECT_FALSE(attention.shownForAttention());
  }
}

// With no window nothing has been opened by the user, so the note must survive. Clearing it here
// would be a change of state without a show.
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
  // The same window is hidden a second time. The refusal is reported, so the routine still tries
  // the step on a window that is already hidden.
  window.failing = {"hide"};
  std::ostringstream errors;
  hideWindow(window, errors);
  EXPECT_EQ(errors.str(), "the window was not hidden: hide refused (0x80070005)\n");
}

TEST(MinimizeRoutine, ReportsAFailedMinimize) {
  FakeWindow window;
  window.failing = {"minimize"};
  std::ostringstream errors;
  minimizeWindow(window, errors);
  EXPECT_EQ(window.calls, std::vector<std::string>{"minimize"});
  EXPECT_EQ(errors.str(), "the window was not minimized: minimize refused (0x80070005)\n");
}

}  // namespace
}  // namespace quib
