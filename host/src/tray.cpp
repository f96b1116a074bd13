/*
 * Connects the tray menu and icon to the two callbacks the owner passes in. The constructor wires
 * everything up but shows nothing; the icon appears once create() succeeds. A create() that fails
 * returns before it touches the icon, so it can be called again later.
 */
#include "tray.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <utility>

#include "app_mark.h"

namespace quib {

Tray::Tray(std::function<void()> show, std::function<void()> quit) {
  QAction* showItem = menu_.addAction(QStringLiteral("Show Quib"));
  showItem->setObjectName(QStringLiteral("show"));
  menu_.addSeparator();
  QAction* quitItem = menu_.addAction(QStringLiteral("Quit Quib"));
  quitItem->setObjectName(QStringLiteral("quit"));
  // `show` has two users, so it is copied here and moved in the last connection; moving it here
  // would leave the click handler empty.
  QObject::connect(showItem, &QAction::triggered, &menu_, [show] { show(); });
  QObject::connect(quitItem, &QAction::triggered, &menu_, [quit = std::move(quit)] { quit(); });
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &menu_,
                   [show = std::move(show)](QSystemTrayIcon::ActivationReason reason) {
                     // Other reasons, such as a double or middle click, are ignored.
                     if (reason == QSystemTrayIcon::Trigger) show();
                   });
}

Tray::~Tray() {
  icon_.hide();
}

Result<void> Tray::create() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return Error{"the desktop has no system tray"};
  // The mark as 32 x 32 only, whatever size the tray asks for.
  QImage mark = appMarkImage(32);
  if (mark.isNull()) return Error{"the tray icon image is missing"};
  icon_.setIcon(QIcon(QPixmap::fromImage(mark)));
  icon_.setToolTip(QStringLiteral("Quib"));
  icon_.setContextMenu(&menu_);
  icon_.show();
  return {};
}

}  // namespace quib
