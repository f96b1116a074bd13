/*
 * Polls for the tray with a repeating timer. The first question comes one second after start(),
 * not at once.
 */
#include "tray_watch.h"

#include <QSystemTrayIcon>
#include <utility>

namespace quib {

TrayWatch::TrayWatch(std::function<void()> appeared) : appeared_(std::move(appeared)) {
  poll_.setInterval(1000);
  QObject::connect(&poll_, &QTimer::timeout, [this] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // Stopped before the callback, so waiting() is already false inside it and a start() made
    // there stays in force.
    poll_.stop();
    appeared_();
  });
}

void TrayWatch::start() {
  poll_.start();
}

}  // namespace quib
