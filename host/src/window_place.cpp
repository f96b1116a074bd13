#include "window_place.h"

#include <QSettings>
#include <QStandardPaths>

namespace quib {

namespace {

// The strip of the window's top that must show: about a title bar's height, and wide enough to
// take hold of.
constexpr int kTopStrip = 24;
constexpr int kMinimumWidthShown = 64;

}  // namespace

bool isReachable(const QRect& place, const QList<QRect>& screens) {
  if (place.width() <= 0 || place.height() <= 0) return false;
  const QRect top(place.left(), place.top(), place.width(), std::min(kTopStrip, place.height()));
  for (const QRect& screen : screens) {
    const QRect shown = top & screen;
    if (shown.width() >= std::min(kMinimumWidthShown, place.width()) &&
        shown.height() >= std::min(kTopStrip / 2, top.height()))
      return true;
  }
  return false;
}

WindowPlaceFile::WindowPlaceFile(QString path) : path_(std::move(path)) {}

std::optional<QRect> WindowPlaceFile::read() const {
  const QSettings file(path_, QSettings::IniFormat);
  const QRect place = file.value(QStringLiteral("window/place")).toRect();
  if (!place.isValid()) return std::nullopt;
  return place;
}

void WindowPlaceFile::write(const QRect& place) const {
  QSettings file(path_, QSettings::IniFormat);
  file.setValue(QStringLiteral("window/place"), place);
}

QString windowPlacePath(const QString& appId) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QLatin1Char('/') + appId + QStringLiteral("/window.ini");
}

}  // namespace quib
