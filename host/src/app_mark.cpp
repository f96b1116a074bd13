#include "app_mark.h"

#include <QPixmap>
#include <span>

namespace quib {

namespace {

std::span<const AppMarkImage> images() {
  return {appMarkImages, appMarkImageCount};
}

QImage imageOf(const AppMarkImage& mark) {
  const auto side = static_cast<std::size_t>(mark.side);
  if (mark.size != side * side * 4) return {};
  // Read-only over the program's own data: Qt copies the pixels before any change.
  return QImage(mark.rgba, mark.side, mark.side, mark.side * 4, QImage::Format_RGBA8888);
}

}  // namespace

QImage appMarkImage(int side) {
  for (const AppMarkImage& mark : images()) {
    if (mark.side == side) return imageOf(mark);
  }
  return {};
}

QIcon appMarkIcon() {
  QIcon icon;
  for (const AppMarkImage& mark : images()) {
    if (QImage image = imageOf(mark); !image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace quib
