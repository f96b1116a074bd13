#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace quib {

// Waits for a system tray on a desktop that started without one (stock GNOME has none; a panel
// with one may also start after Quib at log-in). Qt tells of no change in
// QSystemTrayIcon::isSystemTrayAvailable(), so it is asked again once a second.
class TrayWatch {
 public:
  // `appeared` runs once, on the window thread, when the tray is there.
  explicit TrayWatch(std::function<void()> appeared);

  void start();
  bool waiting() const { return poll_.isActive(); }

 private:
  QTimer poll_;
  std::function<void()> appeared_;
};

}  // namespace quib
