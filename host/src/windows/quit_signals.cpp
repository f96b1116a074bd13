// Ctrl+C, Ctrl+Break and the closing of a console the program runs in become the orderly quit.
// The system calls the handler on a thread of its own; the quit runs on the window thread.

#include <windows.h>

#include <QObject>
#include <utility>

#include "platform.h"
#include "windows/system_error.h"

namespace quib {
namespace {

class ConsoleQuit;
// The one watcher, for the handler.
ConsoleQuit* watcher = nullptr;

class ConsoleQuit final : public QObject {
 public:
  explicit ConsoleQuit(std::function<void()> quit) : quit_(std::move(quit)) {}
  ~ConsoleQuit() override;

  void request() {
    QMetaObject::invokeMethod(
        this, [this] { quit_(); }, Qt::QueuedConnection);
  }

 private:
  std::function<void()> quit_;
};

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (!watcher) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      watcher->request();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The process ends when this returns; the page gets its 3 seconds first.
      watcher->request();
      Sleep(3500);
      return TRUE;
    default:
      return FALSE;
  }
}

ConsoleQuit::~ConsoleQuit() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  watcher = nullptr;
}

}  // namespace

Result<std::unique_ptr<QObject>> watchQuitRequests(std::function<void()> quit) {
  auto console = std::make_unique<ConsoleQuit>(std::move(quit));
  watcher = console.get();
  if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) return win32Error(GetLastError());
  return std::unique_ptr<QObject>(std::move(console));
}

}  // namespace quib
