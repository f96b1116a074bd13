/*
 * Checks how a request for attention and its stop change a window's visibility. requestAttention
 * shows a hidden window minimized before it asks for attention, and notes this in the Attention
 * state; stopAttention reads that note to decide whether to hide the window again. The state must
 * therefore be the same object in both calls. The fake window logs its calls in order and refuses
 * the named ones, so the rows cover each step failing as well as the user opening the window in
 * between.
 */
#include "window_attention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_window.h"

namespace quib {
namespace {

// When "show minimized" is refused, the request isn't made and no note is left, so the stop that
// follows has nothing to hide. When the request or the stop itself fails, the window has already
// been brought out, so the hide must still come.
TEST(WindowAttention, BringsAHiddenWindowBackOnlyForTheRequest) {
  struct Case {
    const char* name;
    bool shown;        // before the request
    bool userOpensIt;  // the show routine runs while the request lasts
    // Names of the steps the fake refuses. A refused step is still logged, so it also appears in
    // calls.
    std::vector<std::string> failing;
    std::vector<std::string> calls;
    bool shownAfter;
    std::string requestError, stopError;
  };
  const std::vector<Case> cases = {
      {"hidden in the tray",
       false,
       false,
       {},
       {"show minimized", "request", "stop", "hide"},
       false,
       "",
       ""},
      {"hidden, then opened by the user",
       false,
       true,
       {},
       {"show minimized", "request", "stop"},
       true,
       "",
       ""},
      {"already visible", true, false, {}, {"request", "stop"}, true, "", ""},
      {"not shown",
       false,
       false,
       {"show minimized"},
       {"show minimized", "stop"},
       false,
       "show minimized refused (0x80070005)",
       ""},
      {"the request fails, the window still goes back",
       false,
       false,
       {"request"},
       {"show minimized", "request", "stop", "hide"},
       false,
       "request refused (0x80070005)",
       ""},
      {"the stop fails, the window still goes back",
       false,
       false,
       {"stop"},
       {"show minimized", "request", "stop", "hide"},
       false,
       "",
       "stop refused (0x80070005)"},
      {"the hide fails: it stays on the taskbar",
       false,
       false,
       {"hide"},
       {"show minimized", "request", "stop", "hide"},
       true,
       "",
       "hide refused (0x80070005)"},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    Attention state;
    window.shown = c.shown;
    window.failing = c.failing;
    Result<void> requested = requestAttention(window, state);
    // Stands in for the show routine, which clears the same note. With it cleared, stopAttention
    // takes the window for the user's and leaves it visible.
    if (c.userOpensIt) state.clearShownForAttention();
    window.calls.erase(std::remove(window.calls.begin(), window.calls.end(), "restore"),
                       window.calls.end());
    // One fake fills both window parameters, so the calls made through either land in a single
    // ordered list.
    Result<void> stopped = stopAttention(window, window, state);
    EXPECT_EQ(requested ? "" : requested.error().message, c.requestError) << c.name;
    EXPECT_EQ(stopped ? "" : stopped.error().message, c.stopError) << c.name;
    EXPECT_EQ(window.calls, c.calls) << c.name;
    EXPECT_EQ(window.shown, c.shownAfter) << c.name;
    // Holds for every row, even where the hide fails and the window stays visible. A note left set
    // would let a later stop hide a window the user has since opened.
    EXPECT_FALSE(state.shownForAttention()) << c.name;
  }
}

TEST(WindowAttention, FlagIsSetOnlyWhileTheWindowIsOutForAttention) {
  FakeWindow window;
  window.shown = false;
  Attention state;
  ASSERT_TRUE(requestAttention(window, state));
  EXPECT_TRUE(state.shownForAttention());
  // A second ring while it is out does not make it the user's window.
  ASSERT_TRUE(requestAttention(window, state));
  // The second request finds the window visible already. It must keep the note, or the stop below
  // would leave the window on the taskbar.
  EXPECT_TRUE(state.shownForAttention());
  ASSERT_TRUE(stopAttention(window, window, state));
  EXPECT_FALSE(state.shownForAttention());
  // Stopping again only stops the flash.
  window.calls.clear();
  ASSERT_TRUE(stopAttention(window, window, state));
  EXPECT_EQ(window.calls, std::vector<std::string>{"stop"});
}

}  // namespace
}  // namespace quib
