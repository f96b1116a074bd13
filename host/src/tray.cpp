#include "tray.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace quib {

extern const unsigned char trayIconRgba[];
extern const std::size_t trayIconRgbaSize;

namespace {

QIcon applicationMark() {
  constexpr int side = 32;
  if (trayIconRgbaSize != side * side * 4) return {};
  QImage image(trayIconRgba, side, side, side * 4, QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

}  // namespace

Tray::Tray(std::function<void()> show, std::function<void()> quit) {
  QAction* showItem = menu_.addAction(QStringLiteral("Show Quib"));
  showItem->setObjectName(QStringLiteral("show"));
  menu_.addSeparator();
  QAction* quitItem = menu_.addAction(QStringLiteral("Quit Quib"));
  quitItem->setObjectName(QStringLiteral("quit"));
  QObject::connect(showItem, &QAction::triggered, &menu_, [show] { show(); });
  QObject::connect(quitItem, &QAction::triggered, &menu_, [quit] { quit(); });
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &menu_,
                   [show](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) show();
                   });
}

Tray::~Tray() {
  icon_.hide();
}

Result<void> Tray::create() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return Error{"the desktop has no system tray"};
  QIcon mark = applicationMark();
  if (mark.isNull()) return Error{"the tray icon image is missing"};
  icon_.setIcon(mark);
  icon_.setToolTip(QStringLiteral("Quib"));
  icon_.setContextMenu(&menu_);
  icon_.show();
  return {};
}

}  // namespace quib
