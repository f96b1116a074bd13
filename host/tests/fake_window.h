#pragma once

// The main window for the tests of the window routines and of attention: it records the platform
// steps in order and fails the ones it is told to. It starts shown; a step that works shows or
// hides it as the real window would.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "window_attention.h"
#include "window_shell.h"

namespace quib {

class FakeWindow : public WindowShell, public WindowAttention {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> failing;
  bool gone = false;
  bool shown = true;
  bool stuck = false;  // steps work but the window system does not follow

  bool visible() const override { return shown; }
  Result<void> showMinimized() override { return step("show minimized", true); }
  Result<void> request() override { return step("request"); }
  Result<void> stop() override { return step("stop"); }

 protected:
  bool exists() const override { return !gone; }
  Result<void> restoreImpl() override { return step("restore"); }
  Result<void> showImpl() override { return step("show", true); }
  Result<void> focusImpl() override { return step("focus"); }
  Result<void> hideImpl() override { return step("hide", false); }
  Result<void> minimizeImpl() override { return step("minimize"); }

 private:
  Result<void> step(const std::string& name, std::optional<bool> shows = std::nullopt) {
    calls.push_back(name);
    if (std::find(failing.begin(), failing.end(), name) != failing.end()) {
      return Error{name + " refused (0x80070005)"};
    }
    if (shows && !stuck) shown = *shows;
    return {};
  }
};

}  // namespace quib
