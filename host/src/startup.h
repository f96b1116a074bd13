#pragma once

// Start at log-in: one entry per user that the system reads when the user logs in and that starts
// the program with "--autostart", hidden in the tray. The system's own switch for the entry
// (Windows' Startup apps, a desktop's startup settings) counts as part of it.

#include <functional>
#include <string>
#include <string_view>

#include "result.h"

namespace quib {

// The argument a start through the entry carries.
inline constexpr std::string_view kAutostartArgument = "--autostart";

// The platform's entry. Implementations pass the system's answers and failures through.
class StartupEntry {
 public:
  virtual ~StartupEntry() = default;
  // Whether the entry exists and the system's switch leaves it on.
  virtual Result<bool> isOn() = 0;
  // Writes the entry that starts `programPath` with "--autostart" and clears the system's switch,
  // so that an earlier "off" made in the system's settings does not keep it off.
  virtual Result<void> turnOn(std::string_view programPath) = 0;
  // Removes the entry and the system's switch; nothing to remove is success.
  virtual Result<void> turnOff() = 0;
};

// The full path of the running program, or the system's failure to find it.
using ProgramPath = std::function<Result<std::string>()>;

// Turns the entry on for the running program, or off. Earlier steps are not undone on failure.
Result<void> setStartAtLogin(StartupEntry& entry, bool on, const ProgramPath& programPath);

}  // namespace quib
