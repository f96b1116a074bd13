/*
 * Switches the log-in entry; turning it off needs no program path, so a failed lookup cannot
 * prevent it.
 */
#include "startup.h"

namespace quib {

Result<void> setStartAtLogin(StartupEntry& entry, bool on, const ProgramPath& programPath) {
  if (!on) return entry.turnOff();
  Result<std::string> path = programPath();
  if (!path) return path.error();
  return entry.turnOn(path.value());
}

}  // namespace quib
