#pragma once

#include <QIcon>
#include <QImage>
#include <cstddef>

namespace quib {

// One rendering of the application mark (ui/public/icon.svg), made at build time: side × side
// pixels of 8-bit RGBA.
struct AppMarkImage {
  int side;
  const unsigned char* rgba;
  std::size_t size;
};

extern const AppMarkImage appMarkImages[];
extern const std::size_t appMarkImageCount;

// The mark at `side` × `side`; a null image when the build made no such rendering.
QImage appMarkImage(int side);

// The mark at every side the build made, for the window system to pick from.
QIcon appMarkIcon();

}  // namespace quib
