#pragma once

#include <QString>
#include <memory>
#include <string_view>

#include "window_shell.h"

class QWidget;

namespace quib {

// What the platform layer provides to the core.
std::string_view platformName();
std::unique_ptr<WindowShell> windowShellFor(QWidget& window);

// Where the running instance of `identifier` is found: the local socket it listens on and the lock
// file that keeps it the only one, both reachable by this user alone.
struct InstanceAddress {
  QString socket;
  QString lock;
};
InstanceAddress instanceAddress(const QString& identifier);

}  // namespace quib
