#pragma once

// The main window's place and size, kept across hiding and across runs, in a small settings file
// of the user's configuration folder.

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace quib {

// Whether the user can reach a window at `place` (its client area on the screen) on one of
// `screens` (their available areas): enough of its top, below the title bar, lies on one screen.
bool isReachable(const QRect& place, const QList<QRect>& screens);

class WindowPlaceFile {
 public:
  explicit WindowPlaceFile(QString path);

  // Nothing when no place was kept or the file holds no usable one.
  std::optional<QRect> read() const;
  void write(const QRect& place) const;

 private:
  QString path_;
};

// The file under the user's configuration folder ($XDG_CONFIG_HOME on Linux) for `appId`.
QString windowPlacePath(const QString& appId);

}  // namespace quib
