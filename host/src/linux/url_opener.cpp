// Web addresses go to the desktop's opener (xdg-open, or the portal where one is required), which
// starts or reuses the user's default browser.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QUrl>

#include "links.h"
#include "platform.h"

namespace quib {

namespace {

class DesktopUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& address) override {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // The desktop services belong to the window thread; a worker waits there for the answer.
    if (QThread::currentThread() == app->thread()) return QDesktopServices::openUrl(url);
    bool opened = false;
    QMetaObject::invokeMethod(
        app, [&] { opened = QDesktopServices::openUrl(url); }, Qt::BlockingQueuedConnection);
    return opened;
  }
};

}  // namespace

std::unique_ptr<UrlOpener> systemUrlOpener() {
  return std::make_unique<DesktopUrlOpener>();
}

}  // namespace quib
