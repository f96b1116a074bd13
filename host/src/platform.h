#pragma once

// What the platform layer provides to the core: every factory of a platform part is declared here
// and defined once in linux/ and once in windows/. The core reaches the system only through these
// and never includes a system header itself.

#include <QString>
#include <functional>
#include <memory>

#include "platform_core.h"

class QObject;
class QWidget;

namespace quib {

class WindowShell;

// The system's operations on the program's main window.
std::unique_ptr<WindowShell> windowShellFor(QWidget& window);

// Where the running instance of `identifier` is found: the local socket it listens on and the lock
// file that keeps it the only one, both reachable by this user alone.
struct InstanceAddress {
  QString socket;
  QString lock;
};
InstanceAddress instanceAddress(const QString& identifier);

// Whether the system has no GPU to draw the window with.
bool drawsInSoftware();

// Runs `quit` on the window thread whenever the system asks the program to end (on Linux the
// signals of a log-out, `kill`, Ctrl+C and a closed terminal), for as long as the object lives.
Result<std::unique_ptr<QObject>> watchQuitRequests(std::function<void()> quit);

}  // namespace quib
