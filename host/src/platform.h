#pragma once

// What the platform layer provides to the core: every factory of a platform part is declared here
// and defined once in linux/ and once in windows/. The core reaches the system only through these
// and never includes a system header itself.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform_core.h"
#include "result.h"

class QObject;
class QWidget;

namespace quib {

class CredentialStore;
class UpdateInstaller;
class PushToTalk;
class UrlOpener;
class WindowAttention;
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

// How this copy of the program installs an update, started as `program` with `arguments`; null
// when it cannot update itself (its folder is kept by a package manager, not by this user).
std::unique_ptr<UpdateInstaller> updateInstaller(const QString& program,
                                                 const QStringList& arguments);

// The keys of the release manifest's downloads that fit this system, in order of preference.
std::vector<std::string> updatePlatformKeys();
// Starts the push-to-talk worker on a thread of its own, which calls `announce` with every press
// (true) and release (false); the host state ends the thread when it goes. Needs the application
// object.
Result<std::unique_ptr<PushToTalk>> startPushToTalk(std::function<void(bool)> announce);

// The system's opener of web addresses in the default browser.
std::unique_ptr<UrlOpener> systemUrlOpener();

// The attention steps on the program's main window.
std::unique_ptr<WindowAttention> windowAttentionFor(QWidget& window);
// Whether the system has no GPU to draw the window with.
bool drawsInSoftware();

// Runs `quit` on the window thread whenever the system asks the program to end (on Linux the
// signals of a log-out, `kill`, Ctrl+C and a closed terminal), for as long as the object lives.
Result<std::unique_ptr<QObject>> watchQuitRequests(std::function<void()> quit);

}  // namespace quib
