#include "platform.h"

namespace quib {

bool drawsInSoftware() {
  // Qt draws through Direct3D, which Windows always offers (its own WARP rasterizer where there
  // is no GPU) without loading a driver of Qt's into the program.
  return false;
}

}  // namespace quib
