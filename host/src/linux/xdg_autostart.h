#pragma once

// Start at log-in on Linux desktops: an XDG autostart entry (a Desktop Entry file in
// $XDG_CONFIG_HOME/autostart) that every desktop reads at log-in. The desktops' own switch is
// kept in the same file: "Hidden=true" or "X-GNOME-Autostart-enabled=false" turn it off.

#include <filesystem>
#include <string>
#include <string_view>

#include "startup.h"

namespace quib {

class XdgAutostartEntry final : public StartupEntry {
 public:
  explicit XdgAutostartEntry(std::filesystem::path file);

  Result<bool> isOn() override;
  Result<void> turnOn(std::string_view programPath) override;
  Result<void> turnOff() override;

 private:
  std::filesystem::path file_;
};

// The entry's file for `fileName` under $XDG_CONFIG_HOME/autostart; an unset, empty or relative
// XDG_CONFIG_HOME means $HOME/.config (the base directory rules).
std::filesystem::path autostartFile(const char* configHome, const char* home,
                                    std::string_view fileName);

// The Exec value that starts `programPath` with "--autostart": the path quoted and escaped by the
// Desktop Entry rules for arguments and then for string values.
std::string autostartExec(std::string_view programPath);

// Whether the [Desktop Entry] group of `text` turns the entry off by a desktop's switch.
bool switchedOff(std::string_view text);

}  // namespace quib
